// Addresses the page shows outside itself (a provider's support page, a release page) open in the system's
// default program. The shell receives them as a request for a new window and hands them to its opener, which
// refuses every scheme but http, https, mailto and tel.
export function openAddress(url: string): Promise<void> {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return Promise.reject("адрес ссылки не читается");
  }
  window.open(parsed.href, "_blank", "noopener,noreferrer");
  return Promise.resolve();
}
