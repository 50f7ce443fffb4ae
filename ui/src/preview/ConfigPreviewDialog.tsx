import type { ConfigPreview } from "../bridge";
import { Button, Modal, Segmented } from "../components";

export type PreviewCore = "xray" | "singbox";

/** The documents the cores would get for the selected server; open while a reply is held. */
export function ConfigPreviewDialog({
  preview,
  core,
  onCore,
  onClose,
  onCopy,
}: {
  preview: ConfigPreview | null;
  core: PreviewCore;
  onCore: (core: PreviewCore) => void;
  onClose: () => void;
  onCopy: (text: string) => void;
}) {
  const text = preview ? (preview.singbox !== null && core === "singbox" ? preview.singbox : preview.xray) : "";
  return (
    <Modal
      open={preview !== null}
      wide
      title="Конфиг ядер"
      onClose={onClose}
      footer={
        <>
          <span className="preview__note">Содержит ключи доступа — не публикуйте его.</span>
          <Button icon="copy" disabled={text === ""} onClick={() => onCopy(text)}>
            Копировать
          </Button>
        </>
      }
    >
      {preview?.singbox != null && (
        <Segmented
          label="Ядро"
          value={core}
          options={[
            { value: "xray", label: "Xray" },
            { value: "singbox", label: "sing-box" },
          ]}
          onChange={onCore}
        />
      )}
      <pre className="preview__code selectable" tabIndex={0} aria-label="Документ">
        {text}
      </pre>
    </Modal>
  );
}
