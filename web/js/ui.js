// Small DOM helpers: every text goes in as text.

export function el(name, attrs = {}, ...content) {
  const node = document.createElement(name);
  for (const [key, value] of Object.entries(attrs)) {
    if (key === 'class') node.className = value;
    else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else node.setAttribute(key, value);
  }
  for (const c of content) node.append(c instanceof Node ? c : String(c));
  return node;
}

export function dB(value) {
  return Number.isFinite(value) ? value.toFixed(1) : '–';
}

// Sets a field to the unit's value unless the user has changed it and not
// yet sent it: a field whose text still is the value shown last (focused or
// not) takes new values.
export function setIdle(input, value) {
  const edited = input.dataset.shown !== undefined && input.value !== input.dataset.shown;
  if (edited) return;
  input.value = value;
  input.dataset.shown = value;
}

export function status(node, text, ok = true) {
  node.textContent = text;
  node.classList.toggle('error', !ok);
}

// Why a request did not reach the unit.
export function failure(e) {
  const message = e && e.message;
  if (message === 'connection lost') return 'not sent: the connection to the unit is lost';
  if (message === 'no answer') return 'not confirmed: the connection was lost before the unit answered';
  return `failed: ${message}`;
}

// A level setting: a slider, a number field, steps of `step` dB through the
// unit's relative adjustment and a reset to the default. send(value) and
// nudge(delta) resolve with the value the unit holds afterwards; that value
// is shown, and a value the unit limited is explained next to the control.
export function levelControl({ label, hint, min, max, step, def, testId, name, send, nudge }) {
  const range = el('input', { type: 'range', min, max, step, 'data-testid': testId, 'aria-label': `${name} ${label}`, title: hint });
  const number = el('input', {
    type: 'number', min, max, step: 0.1, class: 'num', 'data-testid': `${testId}-value`, 'aria-label': `${name} ${label} in dB`, title: hint,
  });
  const feedback = el('span', { class: 'feedback', 'data-testid': `${testId}-feedback`, role: 'status' });
  const down = el('button', { type: 'button', class: 'step', 'data-testid': `${testId}-down`, 'aria-label': `${name} ${label} down ${step} dB` }, '−');
  const up = el('button', { type: 'button', class: 'step', 'data-testid': `${testId}-up`, 'aria-label': `${name} ${label} up ${step} dB` }, '+');
  const reset = el('button', { type: 'button', class: 'reset', 'data-testid': `${testId}-reset`, title: `Back to ${dB(def)} dB`, 'aria-label': `${name} ${label} back to ${dB(def)} dB` }, `↺ ${dB(def)}`);
  let held = null;
  let pending = 0;
  let dragging = false;

  const show = (value) => {
    held = value;
    range.value = value;
    number.value = value.toFixed(1);
    number.dataset.shown = number.value;
  };
  const run = async (wanted, request) => {
    pending++;
    node.setAttribute('aria-busy', 'true');
    status(feedback, '');
    try {
      const value = await request();
      if (!Number.isFinite(value)) throw new Error('the unit did not answer');
      show(value);
      if (wanted !== null && Math.abs(value - wanted) > 0.011) {
        status(feedback, `Limited to ${dB(value)} dB (${dB(min)} … ${dB(max)} dB)`, false);
      }
    } catch (e) {
      if (held !== null) show(held);
      status(feedback, `${label} ${failure(e)}`, false);
    } finally {
      pending--;
      if (pending === 0) node.removeAttribute('aria-busy');
    }
  };
  // One step per key: Home, End and Page keys would jump the level by 2 dB
  // to the full range at once.
  range.addEventListener('keydown', (event) => {
    if (['Home', 'End', 'PageUp', 'PageDown'].includes(event.key)) event.preventDefault();
  });
  range.addEventListener('pointerdown', () => { dragging = true; });
  for (const end of ['pointerup', 'pointercancel']) range.addEventListener(end, () => { dragging = false; });
  range.addEventListener('input', () => { number.value = Number(range.value).toFixed(1); });
  range.addEventListener('change', () => {
    dragging = false;
    const v = Number(range.value);
    run(v, () => send(v));
  });
  number.addEventListener('change', () => {
    const v = Number(number.value);
    if (number.value.trim() === '' || !Number.isFinite(v)) {
      if (held !== null) show(held);
      status(feedback, 'Type a number of dB', false);
      return;
    }
    run(v, () => send(v));
  });
  down.addEventListener('click', () => run(null, () => nudge(-step)));
  up.addEventListener('click', () => run(null, () => nudge(step)));
  reset.addEventListener('click', () => run(def, () => send(def)));

  const node = el('div', { class: 'level', role: 'group', 'aria-label': `${name} ${label}`, 'data-testid': `${testId}-level` },
    el('span', { class: 'lbl', title: hint }, label), number, el('span', { class: 'unit' }, 'dB'), reset,
    el('div', { class: 'slide' }, down, range, up), feedback);
  return {
    node,
    // A value from the meter poll: shown unless the user is at it.
    set(value) {
      if (!Number.isFinite(value) || pending > 0 || dragging) return;
      if (document.activeElement === number && number.value !== number.dataset.shown) return;
      show(value);
    },
  };
}

// A horizontal bar meter with its value in text. `kind` is 'level' (from lo
// to hi dBFS, with a peak-hold mark and a clip light) or 'reduction' (a gain
// in dB drawn as the reduction: 0 dB is no bar, `lo` a full one).
const peakHoldMs = 2000;
const clipAt = -0.5;

export function meter({ label, hint, lo, hi = 0, kind = 'level', testId, name }) {
  const fill = el('span', { class: 'fill' });
  const hold = el('span', { class: 'hold' });
  const text = el('span', { class: 'num', 'data-testid': testId });
  const clip = el('span', { class: 'clip', title: `Clip: ${clipAt} dBFS or louder`, 'data-testid': `${testId}-clip` });
  const bar = el('span', {
    class: 'bar', role: 'meter', 'aria-label': `${name} ${label}`, 'aria-valuemin': kind === 'reduction' ? 0 : lo,
    'aria-valuemax': kind === 'reduction' ? -lo : hi,
  }, fill, hold);
  const node = el('div', { class: `meter ${kind}`, title: hint }, el('span', { class: 'lbl' }, label), bar, text,
    kind === 'level' ? clip : el('span'));
  let peak = -Infinity;
  let peakAt = 0;
  let clipUntil = 0;
  const fraction = (v) => Math.min(1, Math.max(0, kind === 'reduction' ? -v / -lo : (v - lo) / (hi - lo)));
  const blank = () => {
    fill.style.width = '0';
    hold.style.left = '0';
    hold.hidden = true;
    text.textContent = '–';
    bar.setAttribute('aria-valuenow', kind === 'reduction' ? 0 : lo);
    bar.setAttribute('aria-valuetext', 'no reading');
    clip.classList.remove('on');
    peak = -Infinity;
  };
  blank();
  return {
    node,
    blank,
    set(value) {
      if (!Number.isFinite(value)) return blank();
      const shown = kind === 'reduction' ? Math.max(0, -value) : value;
      fill.style.width = `${(fraction(value) * 100).toFixed(1)}%`;
      text.textContent = dB(shown);
      const [least, most] = kind === 'reduction' ? [0, -lo] : [lo, hi];
      bar.setAttribute('aria-valuenow', Math.min(most, Math.max(least, shown)).toFixed(1));
      bar.setAttribute('aria-valuetext', `${dB(shown)} dB`);
      if (kind !== 'level') return;
      const now = performance.now();
      if (value >= peak || now - peakAt > peakHoldMs) {
        peak = value;
        peakAt = now;
      }
      hold.hidden = false;
      hold.style.left = `${(fraction(peak) * 100).toFixed(1)}%`;
      if (value >= clipAt) clipUntil = now + peakHoldMs;
      clip.classList.toggle('on', now < clipUntil);
    },
  };
}

// The tick labels under a column of meters.
export function scale(lo, hi, stepDb, kind = 'level') {
  const node = el('div', { class: 'scale', 'aria-hidden': 'true' });
  for (let v = lo; v <= hi; v += stepDb) {
    const f = (v - lo) / (hi - lo);
    const label = kind === 'reduction' ? String(v - lo) : String(v);
    node.append(el('span', { style: `left:${(f * 100).toFixed(1)}%` }, label));
  }
  return node;
}
