// The cores slice: what the machine is ready for (the cores installed, the rights), the installations in progress,
// and the calls about the cores: install one, restart with the rights, open their folder, preview their
// configuration.
import type { ConfigPreview, CoreKind, DownloadProgress, Readiness } from "../../bridge";
import type { SliceHost } from "../host";
import type { Run } from "../pending";

export interface CoresPart {
  readiness: Readiness | null;
  installs: Readonly<Partial<Record<CoreKind, DownloadProgress>>>;
}

export interface CoresActions {
  installCore(kind: CoreKind): Promise<void>;
  restartAsAdmin(): Promise<void>;
  openBinDir(): Promise<void>;
  previewConfig(): Promise<ConfigPreview | undefined>;
}

const coreNames: Record<CoreKind, string> = { xray: "Xray", "sing-box": "sing-box" };

export const initialCores: CoresPart = { readiness: null, installs: {} };

/** The latest progress of each core's installation. */
export const progressChange =
  (progress: DownloadProgress) =>
  (state: CoresPart): Partial<CoresPart> => ({ installs: { ...state.installs, [progress.kind]: progress } });

export function createCores(host: SliceHost<CoresPart>, run: Run) {
  const { commands: c, set, notify } = host;

  /** Read again after a call that may have changed it; a failure is not told. */
  function refreshReadiness() {
    c.getReadiness().then(
      (readiness) => set({ readiness }),
      () => {},
    );
  }

  const actions: CoresActions = {
    installCore: async (kind) => {
      await run(`install:${kind}`, async () => {
        try {
          const info = await c.installCore(kind);
          const title = [coreNames[kind], info.version, "установлен"].filter(Boolean).join(" ");
          notify("success", title, "Контрольная сумма совпала");
        } finally {
          set((s) => {
            const installs = { ...s.installs };
            delete installs[kind];
            return { installs };
          });
          refreshReadiness();
        }
      });
    },
    restartAsAdmin: async () => {
      await run("restart", async () => {
        await c.restartAsAdmin();
        refreshReadiness();
      });
    },
    openBinDir: async () => {
      await run("openBin", () => c.openBinDir());
    },
    previewConfig: () => run("preview", () => c.previewConfig()),
  };
  return { actions };
}
