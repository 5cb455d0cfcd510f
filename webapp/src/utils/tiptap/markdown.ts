import MarkdownIt from 'markdown-it';
import DOMPurify from 'dompurify';

// The message dialect: no raw HTML, automatic links, single line feeds are
// not breaks; "**" is always bold and "~~" always strike.
const md = new MarkdownIt({ html: false, linkify: true, breaks: false });

const SAFE_LINK = /^(https?:|mailto:)/i;
let hooked = false;

function installHooks(): void {
  if (hooked) return;
  hooked = true;
  DOMPurify.addHook('afterSanitizeAttributes', (node) => {
    if (node.tagName !== 'A') return;
    const href = node.getAttribute('href') ?? '';
    if (!SAFE_LINK.test(href)) node.removeAttribute('href');
    // Links are opened by the native side on click, never by the page.
    node.setAttribute('rel', 'noopener noreferrer');
    node.removeAttribute('target');
  });
}

/** Message text as sanitised HTML: the only input of the page's one HTML sink. */
export function renderMessageMarkdown(text: string): string {
  installHooks();
  const html = md.render(text);
  return DOMPurify.sanitize(html, {
    ALLOWED_TAGS: ['p', 'br', 'strong', 'em', 's', 'del', 'code', 'pre', 'blockquote', 'ul', 'ol', 'li',
      'h1', 'h2', 'h3', 'a'],
    ALLOWED_ATTR: ['href', 'rel', 'start'],
  });
}
