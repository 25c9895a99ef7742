// The packaged WebRTC voice activity detector ships no types of its own.
declare module '@echogarden/fvad-wasm' {
  const createFvad: (moduleArg: object) => Promise<unknown>;
  export default createFvad;
}
