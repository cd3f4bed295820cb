// The test build's clock, run first in the top frame of every page: the
// page's Date (its no-argument constructor and Date.now), setTimeout,
// clearTimeout, setInterval and clearInterval go through it. Left alone it
// follows real time; a test moves it with window.__quilmeraTest.clock:
//   advance(ms)  moves it forward and runs every timer that comes due, in
//                time order (an interval once per period), each with the
//                clock at its time, before it returns (the number run);
//   set(unixMs)  moves it to that time the same way (backwards runs none);
//   hold()       stops it following real time: from then on only advance
//                and set move it (a timer already due still runs on the
//                engine's next turn), so that a slow machine runs no timer
//                between a test's steps;
//   now()        its time, in Unix milliseconds;
//   sleep(ms)    a promise kept after `ms` of real time, for a test's own
//                polling of a page whose clock is held.
(() => {
  "use strict";
  const RealDate = Date;
  const realNow = Date.now;
  const realSetTimeout = window.setTimeout.bind(window);
  const realClearTimeout = window.clearTimeout.bind(window);

  // A callback that keeps timers coming for ever would never let a move
  // end: past this many runs in one move, the move fails.
  const kMaxRunsPerMove = 100000;

  let offset = 0;  // the clock minus real time
  let heldAt = null;  // the clock's time while held
  let lastId = 0;
  let lastOrder = 0;  // timers due at the same time run in the order set
  // id -> {due, order, period (null for a timeout), callback, args, real}
  const timers = new Map();

  const now = () => heldAt ?? realNow() + offset;
  const setNow = (time) => {
    if (heldAt === null) offset = time - realNow();
    else heldAt = time;
  };

  function arm(id, timer) {
    if (timer.real !== undefined) realClearTimeout(timer.real);
    timer.real = undefined;
    if (heldAt !== null && timer.due > heldAt) return;  // due only when moved to
    timer.real = realSetTimeout(() => {
      timer.real = undefined;
      fireOnTime(id);
    }, Math.max(0, timer.due - now()));
  }

  function disarm(timer) {
    if (timer.real === undefined) return;
    realClearTimeout(timer.real);
    timer.real = undefined;
  }

  // Runs a timer's callback; a timeout is done with, an interval comes due
  // again at `nextDue`.
  function run(id, timer, nextDue) {
    if (timer.period === null) {
      timers.delete(id);
    } else {
      timer.due = nextDue;
      timer.order = ++lastOrder;
    }
    timer.callback.apply(window, timer.args);
  }

  // A timer's real-time turn.
  function fireOnTime(id) {
    const timer = timers.get(id);
    if (!timer) return;
    if (timer.due > now()) return arm(id, timer);  // the clock was moved back
    try {
      // A late interval does not catch up, as in the engine.
      run(id, timer, now() + (timer.period ?? 0));
    } finally {
      if (timers.get(id) === timer && timer.real === undefined) arm(id, timer);
    }
  }

  function nextDueBy(target) {
    let found = null;
    for (const [id, timer] of timers) {
      if (timer.due > target) continue;
      if (!found || timer.due < found[1].due || (timer.due === found[1].due && timer.order < found[1].order))
        found = [id, timer];
    }
    return found;
  }

  function moveTo(target, forward) {
    let ran = 0;
    try {
      for (let next = nextDueBy(target); next; next = nextDueBy(target)) {
        if (++ran > kMaxRunsPerMove) throw new Error("horloge de test : des minuteries sans fin");
        const [id, timer] = next;
        if (timer.due > now()) setNow(timer.due);
        disarm(timer);
        try {
          run(id, timer, timer.due + (timer.period ?? 0));
        } catch (error) {
          // As from the engine's own timers: reported, and the others run.
          if (typeof window.reportError === "function") window.reportError(error);
          else console.error(error);
        }
      }
      setNow(forward ? Math.max(target, now()) : target);
    } finally {
      for (const [id, timer] of timers) arm(id, timer);
    }
    return ran;
  }

  function schedule(callback, delay, args, repeat) {
    const ms = Math.max(0, Number(delay) || 0);
    const id = ++lastId;
    const timer = {
      due: now() + ms,
      order: ++lastOrder,
      // An interval of 0 would come due without end within one move.
      period: repeat ? Math.max(1, ms) : null,
      callback: typeof callback === "function" ? callback : () => (0, eval)(String(callback)),
      args,
      real: undefined,
    };
    timers.set(id, timer);
    arm(id, timer);
    return id;
  }

  function cancel(id) {
    const timer = timers.get(id);
    if (!timer) return;
    disarm(timer);
    timers.delete(id);
  }

  window.setTimeout = function setTimeout(callback, delay, ...args) {
    return schedule(callback, delay, args, false);
  };
  window.setInterval = function setInterval(callback, delay, ...args) {
    return schedule(callback, delay, args, true);
  };
  window.clearTimeout = function clearTimeout(id) {
    cancel(id);
  };
  window.clearInterval = function clearInterval(id) {
    cancel(id);
  };

  function ClockDate(...args) {
    if (!new.target) return new RealDate(now()).toString();
    const date = args.length === 0 ? new RealDate(now()) : new RealDate(...args);
    if (new.target !== ClockDate) Object.setPrototypeOf(date, new.target.prototype);
    return date;
  }
  Object.defineProperty(ClockDate, "name", { value: "Date" });
  Object.defineProperty(ClockDate, "length", { value: 7 });
  ClockDate.prototype = RealDate.prototype;
  ClockDate.now = function now_() {
    return now();
  };
  ClockDate.parse = RealDate.parse;
  ClockDate.UTC = RealDate.UTC;
  Object.defineProperty(RealDate.prototype, "constructor", { value: ClockDate, writable: true, configurable: true });
  window.Date = ClockDate;

  const clock = Object.freeze({
    now,
    advance(ms) {
      return moveTo(now() + Math.max(0, Number(ms) || 0), true);
    },
    set(unixMs) {
      const target = Number(unixMs);
      if (!Number.isFinite(target)) throw new TypeError("horloge de test : heure illisible");
      return moveTo(target, target >= now());
    },
    hold() {
      heldAt = now();
      for (const [id, timer] of timers) arm(id, timer);
      return heldAt;
    },
    sleep(ms) {
      return new Promise((resolve) => realSetTimeout(resolve, ms));
    },
  });
  window.__quilmeraTest = { clock };
})();
