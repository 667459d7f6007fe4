// The settings screen's changes: each sends the whole record.
import { errorText } from "../bridge";
import type { AppSettings } from "../types";
import type { StoreCore } from "./core";
import { notice } from "./state";

export function settingsActions(core: StoreCore) {
  const applySettings = async (settings: AppSettings): Promise<void> => {
    core.set({ currentSettings: settings });
    try {
      await core.backend.saveSettings(settings);
      core.set(notice("Settings saved", "success"));
    } catch (error) {
      core.set(notice(errorText(error)));
    }
  };

  /** Builds the whole record from the current settings with one field changed. */
  const changeSetting = <K extends keyof AppSettings>(
    key: K,
    value: AppSettings[K],
  ): Promise<void> => {
    const current = core.state.currentSettings;
    if (!current) return Promise.resolve();
    return applySettings({ ...current, [key]: value });
  };

  return {
    applySettings,
    changeSetting,

    chooseSaveFolder: async (): Promise<void> => {
      if (!core.state.currentSettings) return;
      let folder: string | null;
      try {
        folder = await core.backend.chooseDownloadDirectory();
      } catch {
        return;
      }
      if (folder && !core.disposed) await changeSetting("saveDirectory", folder);
    },
  };
}
