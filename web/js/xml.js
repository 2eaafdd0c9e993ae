// Requests are built as XML documents and serialised, so every value the
// user types is escaped by the serialiser; answers are parsed as XML and read
// by element and attribute name, never inserted as markup.

export function newRequest() {
  return document.implementation.createDocument(null, 'r', null);
}

// Appends <name attrs...>text</name> to parent (a document or an element).
export function add(parent, name, attrs = {}, text) {
  const doc = parent.ownerDocument || parent;
  const el = doc.createElement(name);
  for (const [key, value] of Object.entries(attrs)) el.setAttribute(key, String(value));
  if (text !== undefined) el.textContent = text;
  (parent.documentElement || parent).appendChild(el);
  return el;
}

export function serialise(doc) {
  return new XMLSerializer().serializeToString(doc);
}

// The answer's root element (zel8d), or null for an empty or broken answer.
export function parseAnswer(text) {
  if (!text) return null;
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  if (doc.getElementsByTagName('parsererror').length) return null;
  return doc.documentElement;
}

export function children(el, name) {
  return el ? Array.from(el.children).filter((c) => c.localName === name) : [];
}

export function child(el, name) {
  return children(el, name)[0] || null;
}

export function childText(el, name) {
  const c = child(el, name);
  return c ? c.textContent : null;
}

export function numberAttr(el, name) {
  if (!el || !el.hasAttribute(name)) return null;
  const v = Number(el.getAttribute(name));
  return Number.isFinite(v) ? v : null;
}

export function boolAttr(el, name) {
  if (!el || !el.hasAttribute(name)) return null;
  const v = el.getAttribute(name);
  return v === 'true' || (v !== 'false' && Number(v) !== 0);
}
