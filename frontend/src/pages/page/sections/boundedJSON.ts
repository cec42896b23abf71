// A JSON value written as JSON.stringify(v, null, 2) writes it, but only its
// first max characters: the writing stops there, so a value of millions of
// items costs no more than its start.
export function boundedJSON(value: unknown, max: number): { text: string; cut: boolean } {
  const parts: string[] = [];
  let size = 0;
  const full = {};
  const put = (s: string) => {
    parts.push(s);
    size += s.length;
    if (size > max) throw full;
  };
  const write = (v: unknown, indent: string) => {
    if (v === null || typeof v !== 'object') {
      put(v === undefined ? 'null' : (JSON.stringify(v) ?? 'null'));
      return;
    }
    const inner = indent + '  ';
    if (Array.isArray(v)) {
      if (v.length === 0) return put('[]');
      put('[');
      v.forEach((x, i) => {
        put((i ? ',\n' : '\n') + inner);
        write(x, inner);
      });
      return put('\n' + indent + ']');
    }
    const keys = Object.keys(v as object);
    if (keys.length === 0) return put('{}');
    put('{');
    keys.forEach((k, i) => {
      put((i ? ',\n' : '\n') + inner + JSON.stringify(k) + ': ');
      write((v as Record<string, unknown>)[k], inner);
    });
    put('\n' + indent + '}');
  };
  try {
    write(value, '');
  } catch (e) {
    if (e !== full) throw e;
    return { text: parts.join('').slice(0, max), cut: true };
  }
  return { text: parts.join(''), cut: false };
}
