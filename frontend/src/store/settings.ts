// SPDX-License-Identifier: GPL-3.0-or-later
// The settings screen's changes: each sends the whole record.
import { t } from "ttag";
import { errorText } from "../bridge";
import { speedLimitKiB, type SpeedUnit } from "../format";
import type { AppSettings } from "../types";
import type { StoreCore } from "./core";
import { notice } from "./state";

// What a limit starts at when it is turned on.
const firstLimit: Record<SpeedUnit, number> = { "KB/s": 500, "MB/s": 1 };

export function settingsActions(core: StoreCore, followLanguage: () => Promise<void>) {
  /** Whether the backend kept them; the screen shows them either way. */
  const applySettings = async (settings: AppSettings): Promise<boolean> => {
    core.set({ currentSettings: settings });
    const switching = followLanguage();
    try {
      await core.backend.saveSettings(settings);
      // Said in the language just chosen.
      await switching;
      core.set(notice(t`Settings saved`, "success"));
      return true;
    } catch (error) {
      core.set(notice(errorText(error)));
      return false;
    }
  };

  /** Builds the whole record from the current settings with one field changed. */
  const changeSetting = <K extends keyof AppSettings>(
    key: K,
    value: AppSettings[K],
  ): Promise<boolean> => {
    const current = core.state.currentSettings;
    if (!current) return Promise.resolve(false);
    return applySettings({ ...current, [key]: value });
  };

  return {
    applySettings,
    changeSetting,

    setSpeedLimit: (amount: number, unit: SpeedUnit): Promise<boolean> => {
      core.set({ speedLimitUnit: unit });
      return changeSetting("speedLimitKiB", speedLimitKiB(amount, unit));
    },

    /** No unit turns the limit off; another unit shows the same limit in it. */
    chooseSpeedUnit: (unit: SpeedUnit | null): Promise<boolean> => {
      if (!unit) return changeSetting("speedLimitKiB", 0);
      core.set({ speedLimitUnit: unit });
      if ((core.state.currentSettings?.speedLimitKiB ?? 0) > 0) return Promise.resolve(true);
      return changeSetting("speedLimitKiB", speedLimitKiB(firstLimit[unit], unit));
    },

    /** Asked each time the settings open: a browser may have come or gone. */
    loadBrowserProfiles: async (): Promise<void> => {
      try {
        const browserProfiles = await core.backend.getBrowserProfiles();
        core.set({ browserProfiles });
      } catch {
        // Unknown: no browser is marked and none is warned about.
      }
    },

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
