// The stand-in bridge for browser tests, injected before the page's script runs. It has the shell bridge's three
// members and answers from window.__standInScript (set by the test before this script): replies by command name,
// failures by name, and commands whose replies wait until the test releases them. Everything the page sends is
// recorded in window.__standIn.sent.
(() => {
  const script = window.__standInScript || {};
  const replies = script.replies || {};
  // Each reply is kept as the JSON text the shell's channel would carry and parsed afresh for every call, as the
  // page's bridge parses the shell's answer: no call shares objects with another, and none costs a copy more.
  const replyTexts = new Map(Object.entries(replies).map(([name, reply]) => [name, JSON.stringify(reply)]));
  const failures = script.failures || {};
  const holding = new Set(script.hold || []);
  const handlers = new Map();
  const held = [];
  const sent = [];

  const standIn = {
    sent,
    held,
    answeredAt: null,
    emit(name, payload) {
      for (const handler of [...(handlers.get(name) || [])]) handler(payload);
    },
    /** Releases every held reply at once and notes the moment. */
    release() {
      for (const waiter of held.splice(0)) waiter();
      standIn.answeredAt = performance.now();
    },
  };

  window.__standIn = standIn;
  window.__orvaneBridge = {
    insideShell: script.insideShell !== false,
    callCommand(name, args) {
      sent.push({ kind: "call", name, args: args === undefined ? {} : JSON.parse(JSON.stringify(args)) });
      return new Promise((resolve, reject) => {
        const answer = () => {
          if (name in failures) reject(failures[name]);
          else if (replyTexts.has(name)) resolve(JSON.parse(replyTexts.get(name)));
          else reject(`Command ${name} not found`);
        };
        if (holding.has(name)) held.push(answer);
        else answer();
      });
    },
    listenEvent(name, handler) {
      sent.push({ kind: "listen", name });
      if (!handlers.has(name)) handlers.set(name, new Set());
      handlers.get(name).add(handler);
      return Promise.resolve(() => handlers.get(name).delete(handler));
    },
  };
})();
