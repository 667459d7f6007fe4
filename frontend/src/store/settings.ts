// SPDX-License-Identifier: GPL-3.0-or-later
// The settings screen's changes: each sends the whole record.
import { t } from "ttag";
import { errorText } from "../bridge";
import { speedLimitKiB, type SpeedUnit } from "../format";
import type { AppSettings } from "../types";
import type { StoreCore } from "./core";
import { noNotice, notice, type FieldSetting } from "./state";

const isFieldSetting = (key: keyof AppSettings): key is FieldSetting =>
  key === "subtitleLanguages" || key === "fileNameTemplate";

function withoutKey<T extends object>(record: T, key: keyof T): T {
  const next = { ...record };
  delete next[key];
  return next;
}

// What a limit starts at when it is turned on.
const firstLimit: Record<SpeedUnit, number> = { "KB/s": 500, "MB/s": 1 };

export function settingsActions(core: StoreCore, followLanguage: () => Promise<void>) {
  /** Whether the backend kept them; the screen shows them either way. */
  const applySettings = async (settings: AppSettings, field?: FieldSetting): Promise<boolean> => {
    const before = core.state.currentSettings;
    core.set({ currentSettings: settings });
    const switching = followLanguage();
    try {
      await core.backend.saveSettings(settings);
      // Said in the language just chosen.
      await switching;
      core.set((s) => ({
        ...notice(t`Settings saved`, "success"),
        ...(field && { refusedSettings: withoutKey(s.refusedSettings, field) }),
      }));
      return true;
    } catch (error) {
      const text = errorText(error);
      if (!field || !before) {
        core.set(notice(text));
        return false;
      }
      // The refused text stays in its field beside the answer; the value in
      // force stays the one the next change is built on.
      core.set((s) => ({
        currentSettings: s.currentSettings && { ...s.currentSettings, [field]: before[field] },
        refusedSettings: { ...s.refusedSettings, [field]: { text: settings[field], error: text } },
        ...noNotice,
      }));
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
    return applySettings({ ...current, [key]: value }, isFieldSetting(key) ? key : undefined);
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

    /** Asked each time the settings open, as the profiles are. */
    loadBrowserHosts: async (): Promise<void> => {
      try {
        const browserHosts = await core.backend.getBrowserHosts();
        core.set({ browserHosts });
      } catch {
        // Unknown: the row says only how to add the extension.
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
