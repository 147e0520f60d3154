// The viewer page of `varlen serve` in headless Chromium, driven over the
// DevTools protocol by puppeteer-core: the sample report served as
// examples/serve/reports.ini serves it, paged, searched, shown in other
// languages and printed to PDF, every page's visible text checked against
// the pages of `varlen run`. Screenshots land in WORK/shots.
// Usage: node viewer_test.mjs VARLEN WORK (WORK holds node_modules).
import {createRequire} from "node:module";
import {spawn, execFileSync} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {fileURLToPath} from "node:url";

const [varlen, work] = process.argv.slice(2);
const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const puppeteer = createRequire(path.join(work, "node_modules", "-"))("puppeteer-core");
const shots = path.join(work, "shots");
fs.rmSync(shots, {recursive: true, force: true});
fs.mkdirSync(shots, {recursive: true});
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "varlen-viewer-test-"));

let failures = 0;
function check(ok, what) {
  if (!ok) {
    ++failures;
    console.log("FAILED: " + what);
  }
}
function equal(got, want, what) {
  check(JSON.stringify(got) === JSON.stringify(want), `${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
}

// The sample database and the example's configuration with its names made
// absolute for the temp folder.
const db = path.join(tmp, "sample.db");
execFileSync("sqlite3", [db], {input: fs.readFileSync(path.join(source, "examples/sample.sql"))});
const templates = path.join(source, "examples/templates");
const ini = fs.readFileSync(path.join(source, "examples/serve/reports.ini"), "utf8")
  .replaceAll("../templates/", templates + "/").replace("../../out/sample.db", db);
// And a report with an HTML template only.
fs.writeFileSync(path.join(tmp, "reports.ini"), ini + `\n[html_only]\ntemplate = ${templates}/orders.htm\ndata = ${db}\n` +
                 "table = orders_by_region\n");

// What `varlen run` makes of the report as the example configures it.
function run(region) {
  return execFileSync(varlen, ["run", path.join(templates, "orders.htm"), "--data", db,
    "--query", "SELECT * FROM orders_by_region WHERE $1 = '' OR region = $1", "--param", region,
    "--group", "1=customer", "--group", "2=region", "--option", "prAutoSum", "--option", "prDoubleParse",
    "--page-size", "50", "--quiet", "--stdout"]).toString("utf8");
}
// Divided at the page-break marks, each page with the document's head and end.
function pagesOf(html) {
  const start = html.search(/<body[^>]*>/i), open = html.slice(start).match(/<body[^>]*>/i)[0].length + start;
  const end = html.search(/<\/body\s*>/i);
  const pages = html.slice(open, end).split(/<PAGE>/i).filter((p, i, all) => i < all.length - 1 || p.trim() !== "");
  return pages.map(p => html.slice(0, open) + p + html.slice(end));
}
// The time of day the report prints changes from run to run.
const steady = text => text.replace(/\b\d\d:\d\d\b/g, "hh:mm").replace(/\s+/g, " ").trim();

const server = spawn(varlen, ["serve", "--config", path.join(tmp, "reports.ini"), "--listen", "127.0.0.1:0"],
                     {stdio: ["ignore", "pipe", "pipe"]});
let log = "";
server.stderr.on("data", d => log += d);
const base = await new Promise((resolve, reject) => {
  let out = "";
  const timer = setTimeout(() => reject(new Error("the server did not start: " + log)), 20000);
  server.stdout.on("data", d => {
    out += d;
    const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
    if (m) clearTimeout(timer), resolve(m[1]);
  });
  server.on("exit", code => reject(new Error(`the server ended with ${code}: ${log}`)));
});

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM,
  headless: true,
  args: [...(process.getuid() === 0 ? ["--no-sandbox"] : []), "--disable-gpu", "--lang=en-US"],
});
try {
  const expected = pagesOf(run(""));
  const scratch = await browser.newPage();
  const visible = async html => { await scratch.setContent(html); return steady(await scratch.evaluate(() => document.body.innerText)); };
  const expectedText = [];
  for (const p of expected) expectedText.push(await visible(p));
  const n = expected.length;
  check(n >= 5, `the sample has several pages (${n})`);

  async function open(query = "", headers = {}, report = "orders") {
    const page = await browser.newPage();
    await page.setViewport({width: 1000, height: 700});
    await page.setExtraHTTPHeaders(headers);
    page.on("pageerror", e => check(false, "a script error on the page: " + e.message));
    await page.goto(base + "/view/" + report + query);
    await page.waitForFunction(() => document.getElementById("counter").textContent !== "" ||
                                      document.getElementById("status").textContent !== "");
    return page;
  }
  const state = page => page.evaluate(() => ({
    pageno: document.getElementById("pageno").value,
    counter: document.getElementById("counter").textContent,
    status: document.getElementById("status").textContent,
  }));
  // The sheet's text once the frame has loaded what was asked.
  async function sheet(page) {
    await page.waitForFunction(() => {
      const d = document.getElementById("sheet").contentDocument;
      return d && d.readyState === "complete" && d.body && d.body.innerText !== "";
    });
    return steady(await page.evaluate(() => document.getElementById("sheet").contentDocument.body.innerText));
  }
  async function marks(page) {
    return page.evaluate(() => [...document.getElementById("sheet").contentDocument.querySelectorAll("mark")]
      .map(m => m.textContent));
  }
  const showing = async (page, k, what) => {
    equal((await state(page)).pageno, String(k + 1), what + ": the page number");
    equal(await sheet(page), expectedText[k], what + `: the text of page ${k + 1}`);
  };

  // Paging: the buttons, the keys and a page number typed in.
  {
    const page = await open();
    equal(await state(page), {pageno: "1", counter: `of ${n}`, status: ""}, "the first page");
    await showing(page, 0, "opened");
    check((await sheet(page)).includes(`Page 1 of ${n}`), "the first sheet is the report's page 1");
    await page.screenshot({path: path.join(shots, "01-first-page.png")});
    await page.click("#next");
    await showing(page, 1, "next");
    equal(await page.title(), `Orders by region - 2/${n}`, "the title follows the page");
    await page.screenshot({path: path.join(shots, "02-next-page.png")});
    await page.click("#last");
    await showing(page, n - 1, "last");
    await page.click("#next");
    await showing(page, n - 1, "next on the last page");
    await page.click("#prior");
    await showing(page, n - 2, "prior");
    await page.click("#first");
    await page.click("#prior");
    await showing(page, 0, "prior on the first page");
    await page.keyboard.press("PageDown");
    await showing(page, 1, "PageDown");
    for (const [typed, want] of [["4", 3], ["999", n - 1], ["", n - 1], ["0", 0]]) {
      await page.click("#pageno", {clickCount: 3});
      await page.keyboard.press("Backspace");
      if (typed) await page.type("#pageno", typed);
      await page.keyboard.press("Enter");
      await showing(page, want, `page number "${typed}"`);
    }
    for (let k = 0; k < n; ++k) {
      await page.click("#pageno", {clickCount: 3});
      await page.type("#pageno", String(k + 1));
      await page.keyboard.press("Enter");
      await showing(page, k, `page ${k + 1} by number`);
    }
    await page.close();
  }

  // Search: the pages holding the text, in order, round the end, highlighted;
  // the text as shown (any case, spaces as rendered, across markup).
  {
    const holding = needle => expectedText.flatMap((t, k) => t.toLowerCase().includes(needle.toLowerCase()) ? [k] : []);
    const page = await open();
    const find = async text => {
      await page.click("#find", {clickCount: 3});
      await page.type("#find", text);
      await page.keyboard.press("Enter");
    };
    // A text on the page shown is found there first.
    const harbour = holding("Harbour Supplies");
    check(harbour[0] === 0 && harbour.length > 1, `"Harbour Supplies" is on the first page and more (${harbour})`);
    await find("harbour supplies");
    await showing(page, 0, "the first search starts on the page shown");
    const needle = "Elm & Oak Deli", hits = holding(needle);
    check(hits.length >= 2 && hits[0] > 0, `"${needle}" is on later pages (${hits})`);
    await find("elm & OAK deli");
    await showing(page, hits[0], "the first page holding the text");
    check((await marks(page)).length > 0 && (await marks(page)).every(m => m === needle),
          "the text found is marked: " + JSON.stringify(await marks(page)));
    await page.keyboard.press("Enter");
    await showing(page, hits[1], "Enter: the next page holding the text");
    await page.screenshot({path: path.join(shots, "03-search.png")});
    for (let k = 2; k < hits.length; ++k) await page.click("#findNext");
    await showing(page, hits[hits.length - 1], "find next to the last hit");
    await page.click("#findNext");
    await showing(page, hits[0], "find next round the end");
    await page.click("#findPrev");
    await showing(page, hits[hits.length - 1], "find previous round the start");
    await page.focus("#find");
    await page.keyboard.down("Shift");
    await page.keyboard.press("Enter");
    await page.keyboard.up("Shift");
    await showing(page, hits[hits.length - 2], "Shift+Enter: the previous page holding the text");
    for (const [text, what] of [[`Page 3 of ${n}`, "spaces as rendered"], ["East — Granite", "across markup"]]) {
      const want = holding(text);
      check(want.length > 0, `"${text}" is in the report`);
      const from = Number((await state(page)).pageno) - 1;
      await find(text);
      equal((await state(page)).status, "", `"${text}" is found (${what})`);
      await showing(page, want.find(k => k >= from) ?? want[0], `search, ${what}`);
      equal((await marks(page)).join("").replace(/\s+/g, " "), text, `the marks spell "${text}"`);
    }
    const before = (await state(page)).pageno;
    await find("no such (text)*");
    equal(await state(page), {pageno: before, counter: `of ${n}`, status: "Search string not found: no such (text)*"},
          "a text not in the report");
    await page.screenshot({path: path.join(shots, "04-not-found.png")});
    await page.close();
  }

  // The languages: ?lang= first, then Accept-Language, English otherwise.
  for (const [query, headers, lang, texts] of [
    ["?lang=de", {"Accept-Language": "ru"}, "de", {next: "Nächste Seite", print: "Drucken", findNext: "Weitersuchen",
                                                    counter: `von ${n}`, notFound: "Text nicht gefunden: zzz"}],
    ["", {"Accept-Language": "ru-RU,ru;q=0.9,en;q=0.5"}, "ru", {next: "Следующая страница", print: "Печать",
                                                               findNext: "Найти далее", counter: `из ${n}`,
                                                               notFound: "Строка не найдена: zzz"}],
    ["?lang=xx", {}, "en", {next: "Next page", print: "Print", findNext: "Find Next", counter: `of ${n}`,
                            notFound: "Search string not found: zzz"}],
  ]) {
    const page = await open(query, headers);
    await page.type("#find", "zzz");
    await page.keyboard.press("Enter");
    const got = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      next: document.getElementById("next").textContent,
      print: document.getElementById("print").textContent,
      findNext: document.getElementById("findNext").textContent,
      counter: document.getElementById("counter").textContent,
      notFound: document.getElementById("status").textContent,
    }));
    equal(got, {lang, ...texts}, `the texts of ${query || JSON.stringify(headers)}`);
    if (lang === "de") await page.screenshot({path: path.join(shots, "05-german.png")});
    await page.close();
  }

  // The view's parameters reach the report and its downloads; a bad one is
  // shown as the server's message.
  {
    const east = pagesOf(run("East"));
    const page = await open("?region=East");
    equal((await state(page)).counter, `of ${east.length}`, "the East pages");
    equal(await sheet(page), await visible(east[0]), "the first East page");
    // A varlen without the viewers prints no PDF: none offered, one asked for refused.
    const prints = process.env.VARLEN_PRINTS_PDF !== "0";
    const formats = prints ? ["html", "pdf", "txt", "rtf"] : ["html", "txt", "rtf"];
    const links = await page.$$eval("#downloads a", as => as.map(a => a.getAttribute("href")));
    equal(links, formats.map(f => `/reports/orders?region=East&format=${f}&download=1`), "the downloads");
    const answers = await page.evaluate(async hrefs => Promise.all(hrefs.map(async h => {
      const r = await fetch(h);
      return [r.status, r.headers.get("Content-Type"), r.headers.get("Content-Disposition"), (await r.arrayBuffer()).byteLength > 0];
    })), links);
    const want = [["text/html", "htm"], ["application/pdf", "pdf"], ["text/plain", "txt"], ["application/rtf", "rtf"]]
      .filter(([type]) => prints || type !== "application/pdf")
      .map(([type, ext]) => [200, type, `attachment; filename="orders.${ext}"`, true]);
    equal(answers, want, "the downloads' answers");
    if (!prints) {
      const refused = await page.evaluate(async () => {
        const r = await fetch("/reports/orders?region=East&format=pdf");
        return [r.status, (await r.json()).error];
      });
      equal(refused, [400, "this server's varlen is built without the viewers and prints no PDF"], "a PDF asked for");
    }
    await page.close();
    const only = await open("", {}, "html_only");
    equal(await only.$$eval("#downloads a", as => as.map(a => a.getAttribute("href"))),
          formats.filter(f => f === "html" || f === "pdf").map(f => `/reports/html_only?format=${f}&download=1`),
          "the downloads of a report without TXT or RTF");
    await only.close();
    const bad = await open("?region=Nowhere");
    check((await state(bad)).status.includes("parameter region"), "a bad parameter is shown: " + (await state(bad)).status);
    await bad.close();
  }

  // Print: the document the print button prints, one sheet per report page
  // on A4 and on Letter.
  {
    const page = await open();
    await page.evaluate(() => {
      // Keep what would be printed instead of opening the dialog.
      new MutationObserver(changes => {
        for (const c of changes) for (const w of c.addedNodes) {
          if (w.tagName !== "IFRAME") continue;
          const load = w.onload;
          w.onload = e => {
            w.contentWindow.print = () => { window.printed = w.contentDocument.documentElement.outerHTML; };
            load.call(w, e);
          };
        }
      }).observe(document.body, {childList: true});
    });
    await page.click("#print");
    await page.waitForFunction(() => window.printed, {timeout: 10000});
    const printed = await page.evaluate(() => window.printed);
    const paper = await browser.newPage();
    await paper.setContent(printed);
    for (const format of ["A4", "Letter"]) {
      const pdf = path.join(tmp, `print-${format}.pdf`);
      fs.writeFileSync(pdf, await paper.pdf({format}));
      const sheets = Number(/Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [pdf]).toString())[1]);
      equal(sheets, n, `the sheets printed on ${format}`);
      const text = execFileSync("pdftotext", ["-layout", pdf, "-"]).toString().split("\f");
      for (let k = 0; k < n; ++k)
        check((text[k] || "").includes(`Page ${k + 1} of ${n}`), `sheet ${k + 1} on ${format} is the report's page ${k + 1}`);
      if (format === "A4") execFileSync("pdftoppm", ["-png", "-r", "50", "-f", "1", "-l", "2", pdf, path.join(shots, "06-print-A4")]);
    }
    // Ctrl+P prints the same document, from the bar and from the sheet. (The
    // key is sent as the page gets it: headless Chrome keeps a real Ctrl+P
    // for itself.)
    const sheet = await (await page.$("#sheet")).contentFrame();
    for (const [frame, target] of [[page.mainFrame(), "#find"], [sheet, "body"]]) {
      await page.evaluate(() => { window.printed = null; });
      await frame.$eval(target, t => t.dispatchEvent(
          new KeyboardEvent("keydown", {key: "p", ctrlKey: true, bubbles: true, cancelable: true})));
      await page.waitForFunction(() => window.printed, {timeout: 10000});
      equal(await page.evaluate(() => window.printed), printed, `Ctrl+P in ${target} prints the report`);
    }
    await page.close();
  }
} finally {
  await browser.close();
  server.kill("SIGTERM");
  await new Promise(r => server.exitCode !== null ? r() : server.on("exit", r));
  fs.rmSync(tmp, {recursive: true, force: true});
}
if (failures) {
  console.log(`${failures} check(s) failed; the server's log:\n${log}`);
  process.exit(1);
}
console.log("the viewer page passed every check; screenshots in " + shots);
