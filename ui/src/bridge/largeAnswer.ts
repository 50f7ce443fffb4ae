// Answers too large for the web channel: the shell keeps each one under a one-time token and sends only the token
// (the signal answeredLarge); the page fetches the body from its own origin. XMLHttpRequest, since the web view's
// Chromium 102 refuses fetch() on a custom scheme.

export const largeAnswerPath = "/answer/";
export const lostAnswerText = "ответ приложения не получен: он уже забран или устарел";

/** The JSON text kept under a token, or a rejection with the error text. */
export type FetchLargeAnswer = (token: string) => Promise<string>;

export const fetchLargeAnswer: FetchLargeAnswer = (token) =>
  new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open("GET", largeAnswerPath + encodeURIComponent(token));
    request.onload = () => (request.status === 200 ? resolve(request.responseText) : reject(lostAnswerText));
    request.onerror = () => reject(lostAnswerText);
    request.send();
  });
