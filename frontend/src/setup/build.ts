// The revision the board was built from, set by the build (see vite.config.ts).
declare const __CORVELA_BUILD__: string;

export const BUILD_REVISION: string = __CORVELA_BUILD__;
