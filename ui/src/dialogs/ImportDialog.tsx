import { useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { Button, Icon, Modal } from "../components";
import { useStore } from "../store";
import { importHint } from "./importHint";

const hasText = (text: string) => /\S/.test(text);

/** Where every server enters: the text survives closing the dialog and is emptied only by a successful import. */
export function ImportDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const store = useStore((s) => ({ pending: s.isPending("import"), importText: s.importText }));
  const [text, setText] = useState("");
  const field = useRef<HTMLTextAreaElement>(null);
  const { pending } = store;
  // The hint follows the text a step behind, so that a huge paste never holds up the keystroke itself.
  const hintedText = useDeferredValue(text);
  const hint = useMemo(() => importHint(hintedText), [hintedText]);
  const filled = hasText(text);

  useEffect(() => {
    if (!open) return;
    const timer = setTimeout(() => field.current?.focus(), 0);
    return () => clearTimeout(timer);
  }, [open]);

  const close = () => {
    if (!pending) onClose();
  };
  const submit = async () => {
    if (!filled || pending) return;
    if (await store.importText(text)) {
      setText("");
      onClose();
    }
  };

  return (
    <Modal
      open={open}
      title="Добавить подписку или серверы"
      onClose={close}
      footer={
        <>
          <span className="import__keys">Ctrl + Enter — добавить</span>
          <Button variant="ghost" disabled={pending} onClick={close}>
            Отмена
          </Button>
          <Button variant="primary" icon="plus" loading={pending} disabled={!filled} onClick={() => void submit()}>
            {hint.action}
          </Button>
        </>
      }
    >
      <p className="import__intro">
        Вставьте ссылку на подписку из личного кабинета или бота провайдера. Подходят панели Remnawave, Marzban и 3x-ui,
        кнопки «Добавить в Happ / v2rayTun / Hiddify», а также отдельные ключи <code>vless://</code>,{" "}
        <code>vmess://</code>, <code>trojan://</code> и <code>ss://</code>.
      </p>
      <textarea
        ref={field}
        className="import__field"
        rows={7}
        aria-label="Ссылка на подписку или ключи серверов"
        spellCheck={false}
        placeholder="https://panel.provider.example/sub/…  или  vless://…"
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
            event.preventDefault();
            void submit();
          }
        }}
      />
      {hint.label && (
        <p className={hint.warn ? "import__hint import__hint--warn" : "import__hint"}>
          <Icon name={hint.icon} size={15} />
          <span>{hint.label}</span>
        </p>
      )}
    </Modal>
  );
}
