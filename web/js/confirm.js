// The one confirmation dialog: says what an action will do and what it will
// lose, and acts only on an explicit confirm. Cancel has the focus, so Enter
// or Escape straight away changes nothing.
import { el } from './ui.js';

const dialog = document.querySelector('[data-testid="confirm"]');
const title = dialog.querySelector('#confirm-title');
const text = dialog.querySelector('[data-testid="confirm-text"]');
const extra = dialog.querySelector('.extra');
const ok = dialog.querySelector('[data-testid="confirm-ok"]');

// Resolves true when confirmed. `actions` are extra buttons ({ label,
// testId, run }) that act without closing the dialog, such as a download
// offered before something is replaced.
export function confirmAction({ heading, body, confirm, actions = [] }) {
  if (dialog.open) dialog.close('cancel');
  title.textContent = heading;
  text.textContent = body;
  ok.textContent = confirm;
  extra.replaceChildren(...actions.map((a) => el('button', { type: 'button', 'data-testid': a.testId, onclick: a.run }, a.label)));
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'ok'), { once: true });
    dialog.returnValue = 'cancel';
    dialog.showModal();
  });
}

// A lost connection closes an open question unanswered.
export function cancelConfirmation() {
  if (dialog.open) dialog.close('cancel');
}
