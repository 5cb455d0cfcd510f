// A stand-in for the native side of the web channel, installed into a page
// before its scripts run. Every channel object answers any method (results
// from `answers`, calls recorded) and any signal; properties come from
// `properties`. The test drives it through window.__fakeCore.
export function installFakeCore(win, options) {
  const calls = [];
  const listeners = new Map();
  const answers = options.answers || {};
  const properties = options.properties || {};

  function signalOf(objectName, name) {
    const key = `${objectName}.${name}`;
    if (!listeners.has(key)) listeners.set(key, new Set());
    return listeners.get(key);
  }

  function makeObject(objectName) {
    const cache = new Map();
    return new Proxy({}, {
      get(_t, name) {
        if (typeof name !== 'string' || name === 'then' || name === 'toJSON') return undefined;
        const props = properties[objectName] || {};
        if (name in props) return props[name];
        if (cache.has(name)) return cache.get(name);
        const member = (...args) => {
          const callback = typeof args[args.length - 1] === 'function' ? args.pop() : undefined;
          const arg = args[0];
          calls.push({ object: objectName, method: name, arg, at: Date.now() });
          const answer = (answers[objectName] || {})[name];
          Promise.resolve(typeof answer === 'function' ? answer(arg) : answer).then((r) => callback && callback(r));
        };
        member.connect = (fn) => signalOf(objectName, name).add(fn);
        member.disconnect = (fn) => signalOf(objectName, name).delete(fn);
        cache.set(name, member);
        return member;
      },
    });
  }

  const names = ['bridge', 'korvoSettings', 'environmentMgr', 'serverModel', 'fileManager', 'uiBridge', 'onboardingBridge'];
  const objects = Object.fromEntries(names.map((n) => [n, makeObject(n)]));
  function FakeQWebChannel(_transport, ready) {
    setTimeout(() => ready({ objects }), 0);
  }
  win.__KORVO_TEST_HOOKS__ = {
    channel: { transport: {}, QWebChannel: FakeQWebChannel },
    korvowebBase: options.korvowebBase,
  };
  win.__fakeCore = {
    calls,
    answers,
    properties,
    emit(objectName, name, ...args) {
      for (const fn of [...signalOf(objectName, name)]) fn(...args);
    },
    callsOf(method) {
      return calls.filter((c) => c.method === method);
    },
  };
}
