// The system clipboard, text only. The asynchronous clipboard needs a permission that a web view may not grant;
// the copy command of the document is the fallback, from a hidden text field.
export async function writeClipboard(text: string): Promise<void> {
  try {
    if (!navigator.clipboard) throw new Error("no asynchronous clipboard");
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    const field = document.createElement("textarea");
    field.value = text;
    field.setAttribute("readonly", "");
    field.style.position = "fixed";
    field.style.opacity = "0";
    document.body.append(field);
    const focused = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    field.focus();
    field.select();
    let copied = false;
    try {
      copied = document.execCommand("copy");
    } finally {
      field.remove();
      focused?.focus();
    }
    if (!copied) throw new Error("Буфер обмена недоступен");
  }
}
