// The service stores the settings as one object and takes it back whole: a
// change sends everything as last loaded with the one field changed, so
// fields this board does not know come back exactly as the service gave them.
import type { Settings } from '../api/client';

export const withSetting = (settings: Settings, field: string, value: string): Settings => ({ ...settings, [field]: value });
