// Steps of the pairing tests: read the QR code the way a phone camera would
// (from pixels, not from the page's markup), and pair a fresh browser with it.
import jsQR from 'jsqr';

/** Shows a pairing code on the desktop page and returns the link its QR image holds. */
export async function showCodeAndScan(page) {
  await page.getByRole('button', { name: /Show pairing code|Show a new code/ }).click();
  const box = page.locator('.corvela-qr-box');
  await box.locator('svg').waitFor();
  const png = await box.screenshot();
  // The browser turns the screenshot back into pixels; the decoding is jsQR's.
  const { data, width, height } = await page.evaluate(async (base64) => {
    const image = new Image();
    image.src = `data:image/png;base64,${base64}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, image.width, image.height);
    return { data: Array.from(pixels.data), width: image.width, height: image.height };
  }, png.toString('base64'));
  const found = jsQR(Uint8ClampedArray.from(data), width, height);
  if (!found) throw new Error('no QR code could be read from the pairing card');
  return found.data;
}

/**
 * A browser context with no token that opens `link`, names itself and pairs; returns its page on the board.
 * `prepare` gets the context before the link opens, to route or watch its requests.
 */
export async function pairPhone(browser, link, name, { viewport = { width: 400, height: 800 }, prepare } = {}) {
  const context = await browser.newContext({ viewport });
  context.setDefaultTimeout(60_000);
  await prepare?.(context);
  const phone = await context.newPage();
  await phone.goto(link);
  await phone.getByLabel('Name this device').fill(name);
  await phone.getByRole('button', { name: 'Pair' }).click();
  await phone.waitForURL((url) => url.pathname === '/tasks');
  return phone;
}

/** The row of the device list that names `name`. */
export const deviceRow = (page, name) => page.locator('.corvela-device').filter({ hasText: name });
