// Applies what the shell sends in the order it sent it. Answers and event batches reach the page over the channel
// in that order, but the body of a large answer is fetched after its token came: until it is in, every answer and
// event that came after it waits. What waited is then applied one entry per task, as the channel delivers its own
// messages, so that the code awaiting an answer has run to its end before the next event reaches its listeners.

type Entry = { apply: (() => void) | null };

export type Schedule = (step: () => void) => void;

const nextTask: Schedule = (step) => void setTimeout(step, 0);

export function arrivalLine(schedule: Schedule = nextTask) {
  const line: Entry[] = [];
  let scheduled = false;

  // Applies the first entry, and the next one in a task of its own when it is ready too.
  const applyHead = () => {
    const head = line.shift();
    head?.apply?.();
    if (line[0]?.apply && !scheduled) {
      scheduled = true;
      schedule(() => {
        scheduled = false;
        if (line[0]?.apply) applyHead();
      });
    }
  };

  const add = (entry: Entry) => {
    line.push(entry);
    // With nothing before it, it is applied at once, in the channel's own task.
    if (line.length === 1 && entry.apply) applyHead();
  };

  return {
    /** An answer or a batch of events as it came. */
    now(apply: () => void) {
      add({ apply });
    },
    /** An answer whose body is on its way: it, and everything that comes after it, waits for `body`. */
    later(body: Promise<() => void>) {
      const entry: Entry = { apply: null };
      add(entry);
      void body.then((apply) => {
        entry.apply = apply;
        if (line[0] === entry && !scheduled) applyHead();
      });
    },
  };
}
