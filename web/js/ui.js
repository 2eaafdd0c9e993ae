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

// Sets an input's value unless the user is working on it right now.
export function setIdle(input, value) {
  if (document.activeElement !== input) input.value = value;
}

// A labelled range input with its value beside it; change(value) on release.
export function slider(label, min, max, step, change, testId) {
  const output = el('output', { 'data-testid': `${testId}-value` });
  const input = el('input', { type: 'range', min, max, step, 'data-testid': testId, 'aria-label': label });
  const show = () => { output.textContent = Number(input.value).toFixed(1); };
  input.addEventListener('input', show);
  input.addEventListener('change', () => change(Number(input.value)));
  return {
    node: el('label', { class: 'slider' }, el('span', {}, label), input, output),
    set(value) {
      if (document.activeElement === input || !Number.isFinite(value)) return;
      input.value = value;
      output.textContent = value.toFixed(1);
    },
  };
}

// A bar from lo to hi dB with the value in text.
export function meter(label, lo, hi, testId) {
  const fill = el('span', { class: 'fill' });
  const text = el('span', { class: 'num', 'data-testid': testId });
  return {
    node: el('div', { class: 'meter', title: label }, el('span', { class: 'lbl' }, label), el('span', { class: 'bar' }, fill), text),
    set(value) {
      const f = Number.isFinite(value) ? Math.min(1, Math.max(0, (value - lo) / (hi - lo))) : 0;
      fill.style.width = `${(f * 100).toFixed(1)}%`;
      text.textContent = dB(value);
    },
  };
}

export function status(node, text, ok = true) {
  node.textContent = text;
  node.classList.toggle('error', !ok);
}
