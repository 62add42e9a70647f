// A small W3C WebDriver client over plain HTTP, enough to drive the manager's
// window through WebKitWebDriver.

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {}

async function call(base, method, path, body) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const payload = await response.json();
  if (!response.ok || (payload.value && payload.value.error)) {
    throw new WebDriverError(`${method} ${path}: ${JSON.stringify(payload.value)}`);
  }
  return payload.value;
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async start(driverUrl, binary) {
    const value = await call(driverUrl, 'POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } },
      },
    });
    return new Session(driverUrl, value.sessionId);
  }

  request(method, path, body) {
    return call(this.base, method, `/session/${this.id}${path}`, body);
  }

  execute(script, ...args) {
    return this.request('POST', '/execute/sync', { script, args });
  }

  executeAsync(script, ...args) {
    return this.request('POST', '/execute/async', { script, args });
  }

  async find(using, value) {
    const found = await this.request('POST', '/elements', { using, value });
    return found.map((element) => element[ELEMENT_KEY]);
  }

  /** Waits until `probe` gives a truthy value, and returns it. */
  async waitFor(probe, what, timeoutMs = 20000) {
    const deadline = Date.now() + timeoutMs;
    let lastError;
    while (Date.now() < deadline) {
      try {
        const value = await probe();
        if (value) return value;
      } catch (error) {
        lastError = error;
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new WebDriverError(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
  }

  /** The first element matching the CSS selector, waiting for it to appear. */
  async element(css, timeoutMs) {
    return this.waitFor(async () => (await this.find('css selector', css))[0], `element ${css}`, timeoutMs);
  }

  /** The first element matching the XPath expression, waiting for it to appear. */
  async elementByXPath(xpath, timeoutMs) {
    return this.waitFor(async () => (await this.find('xpath', xpath))[0], `element ${xpath}`, timeoutMs);
  }

  /** The first button (or link) whose visible text is exactly `text`. */
  async button(text, timeoutMs) {
    const xpath = `//*[(self::button or self::a) and normalize-space(.)=${xpathString(text)}]`;
    return this.waitFor(async () => (await this.find('xpath', xpath))[0], `button "${text}"`, timeoutMs);
  }

  click(element) {
    return this.request('POST', `/element/${element}/click`, {});
  }

  async type(element, text) {
    await this.request('POST', `/element/${element}/clear`, {});
    return this.sendKeys(element, text);
  }

  /** Types `text` into the element after what it holds. */
  sendKeys(element, text) {
    return this.request('POST', `/element/${element}/value`, { text });
  }

  /**
   * Empties a field the way a user does (select all, delete), so that the
   * page's own input handling sees the change.
   */
  clearByKeys(element) {
    return this.request('POST', `/element/${element}/value`, { text: '\uE009a\uE000\uE003' });
  }

  text(element) {
    return this.request('GET', `/element/${element}/text`);
  }

  bodyText() {
    return this.execute('return document.body.innerText');
  }

  /** Waits until the page's text contains `text`. */
  waitForText(text, timeoutMs) {
    return this.waitFor(async () => (await this.bodyText()).includes(text), `text "${text}"`, timeoutMs);
  }

  /** A PNG of the window, taken after two animation frames so it shows the current state. */
  async screenshot() {
    await this.executeAsync(
      'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));',
    );
    return Buffer.from(await this.request('GET', '/screenshot'), 'base64');
  }

  async end() {
    try {
      await this.request('DELETE', '');
    } catch {
      // The program closes with its session, sometimes before the driver answers.
    }
  }
}

/** `text` as an XPath string literal, whatever quotes it holds. */
export function xpathString(text) {
  if (!text.includes("'")) return `'${text}'`;
  return `concat('${text.split("'").join(`', "'", '`)}')`;
}
