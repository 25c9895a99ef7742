// Where the voice page downloads the Silero speech model from: the board ships
// it in its own build, so it is this page's own host.
import { SILERO_MODEL_FILE } from '../voice/detectors/sileroModelFile';

export const sileroModelHost = (): string => new URL(import.meta.env.BASE_URL + SILERO_MODEL_FILE, window.location.href).host;
