// The viewer in the browser: one report page at a time (the report's
// page-break marks divide it, as in the desktop viewer), first, prior, next,
// last and a page to go to, search with highlighting, print with a sheet
// per report page, and downloads. No framework: a little script of its own.
#include <string>
#include <vector>

#include "varlen/platform/HtmlEntities.h"
#include "varlen/server/ServeApp.h"

namespace varlen::server {

namespace {
// The script fetches the report once as html. split() cuts its body at the page-break marks and
// keeps head and tail, so that show() can rebuild each page as a full document with the report's
// styles. current counts from 0, the page field from 1. Marking waits for onload, since the frame
// has no new document until then. In print, room comes to about 976 pixels, so a page 1200 high is
// zoomed to about 0.81. Words between @ signs are markers that ViewerPage fills in; a marker
// renamed here must be renamed there too.
constexpr const char* kPage = R"PAGE(<!DOCTYPE html>
<html lang="@LANG@"><head><meta charset="utf-8"><title>@TITLE@</title>
<style>
body{margin:0;font:14px sans-serif;background:#eee}
#bar{position:sticky;top:0;display:flex;gap:4px;align-items:center;flex-wrap:wrap;padding:6px;background:#f8f8f8;border-bottom:1px solid #ccc}
#bar button,#bar input,#bar a{font:inherit}
#pageno{width:5em;text-align:right}
#counter{min-width:4em;white-space:nowrap}
#status{color:#a00;margin-left:8px}
#sheet{display:block;width:calc(100% - 24px);height:calc(100vh - 70px);margin:10px 12px;border:1px solid #bbb;background:#fff}
@media print{#bar,#sheet{display:none}}
</style></head>
<body>
<div id="bar">
 <button id="first"></button><button id="prior"></button>
 <input id="pageno" type="number" min="1" value="1" aria-label="page"><span id="counter"></span>
 <button id="next"></button><button id="last"></button>
 <input id="find" type="search" size="18"><button id="findPrev">&#9650;</button><button id="findNext"></button>
 <button id="print"></button>
 <span id="downloads"></span>
 <span id="status" role="status"></span>
</div>
<iframe id="sheet" title="@TITLE@"></iframe>
<script>
"use strict";
const T = @TEXTS@, NAME = "@NAME@", FORMATS = @FORMATS@;
const $ = id => document.getElementById(id);
// The view's own parameters are passed on to the report (the token too).
const query = new URLSearchParams(location.search);
query.delete("lang"); query.delete("format"); query.delete("download");
const url = fmt => "/reports/" + encodeURIComponent(NAME) + "?" + new URLSearchParams([...query, ["format", fmt]]);
let head = "", tail = "", pages = [], plain = [], current = 0, searched = "";
for (const k of ["first", "prior", "next", "last", "print"]) $(k).textContent = T[k];
$("findNext").textContent = T.findNext; $("find").placeholder = T.textToFind;
for (const f of FORMATS) {
  const a = document.createElement("a"); a.href = url(f) + "&download=1"; a.textContent = T.download + " " + f.toUpperCase();
  a.style.marginLeft = "6px"; $("downloads").append(a);
}
// Text as it reads on the page: blanks collapsed, in lower case. With
// places, each character's text node and offset, for marking it.
const norm = s => s.replace(/\s+/g, " ").trim().toLowerCase();
function textOf(doc, places) {
  const walk = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT, {acceptNode: n =>
    /^(script|style)$/i.test(n.parentNode.nodeName) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT});
  let text = "";
  const at = [];
  for (let n; (n = walk.nextNode());) {
    const v = n.nodeValue;
    for (let i = 0; i < v.length; ++i) {
      const blank = /\s/.test(v[i]);
      if (blank && (text === "" || text.endsWith(" "))) continue;
      const c = blank ? " " : v[i].toLowerCase();
      text += c;
      if (places) for (let k = 0; k < c.length; ++k) at.push([n, i]);
    }
  }
  return {text, at};
}
function split(text) {
  const body = /<body[^>]*>/i.exec(text);
  const start = body ? body.index + body[0].length : 0;
  const end = text.search(/<\/body\s*>/i);
  head = text.slice(0, start); tail = end >= 0 ? text.slice(end) : "";
  pages = text.slice(start, end >= 0 ? end : text.length).split(/<PAGE>/i);
  if (pages.length > 1 && pages[pages.length - 1].trim() === "") pages.pop();
  // Parsed apart from this page, so that nothing in a report runs or loads here.
  const parser = new DOMParser();
  plain = pages.map(p => textOf(parser.parseFromString(head + p + tail, "text/html")).text);
}
// Every place of the text marked, also where it runs across markup.
function mark(doc, needle) {
  if (!needle) return;
  const {text, at} = textOf(doc, true), cuts = new Map();
  for (let i = text.indexOf(needle); i >= 0; i = text.indexOf(needle, i + needle.length)) {
    for (let k = i; k < i + needle.length; ++k) {
      const [node, off] = at[k];
      if (!cuts.has(node)) cuts.set(node, []);
      const list = cuts.get(node), last = list[list.length - 1];
      if (last && /^\s*$/.test(node.nodeValue.slice(last[1], off))) last[1] = off + 1;
      else list.push([off, off + 1]);
    }
  }
  // From each node's end, so that the offsets before stay right.
  for (const [node, list] of cuts) for (const [from, to] of list.reverse()) {
    const piece = node.splitText(from);
    piece.splitText(to - from);
    const m = doc.createElement("mark");
    piece.replaceWith(m);
    m.append(piece);
  }
  const first = doc.querySelector("mark"); if (first) first.scrollIntoView({block: "center"});
}
function show(n) {
  if (!pages.length) return;
  current = Math.max(0, Math.min(Number.isFinite(n) ? n : current, pages.length - 1));
  const sheet = $("sheet"), needle = norm($("find").value);
  sheet.onload = () => { sheet.contentDocument.addEventListener("keydown", printKey); mark(sheet.contentDocument, needle); };
  sheet.srcdoc = head + pages[current] + tail;
  $("pageno").value = current + 1; $("pageno").max = pages.length;
  $("counter").textContent = T.of + " " + pages.length;
  document.title = "@TITLE@ - " + (current + 1) + "/" + pages.length;
}
// The next (or prior) page holding the text, round the end; a text not
// searched before is looked for from the page shown on.
function find(step) {
  const needle = norm($("find").value);
  const hits = needle ? plain.flatMap((p, i) => p.includes(needle) ? [i] : []) : [];
  if (!hits.length) { $("status").textContent = needle ? T.notFound + $("find").value : ""; searched = ""; return; }
  $("status").textContent = "";
  const again = needle === searched;
  searched = needle;
  if (step > 0) show(hits.find(p => again ? p > current : p >= current) ?? hits[0]);
  else show(hits.findLast(p => again ? p < current : p <= current) ?? hits[hits.length - 1]);
}
$("first").onclick = () => show(0);
$("prior").onclick = () => show(current - 1);
$("next").onclick = () => show(current + 1);
$("last").onclick = () => show(pages.length - 1);
$("pageno").onchange = () => show(parseInt($("pageno").value, 10) - 1);
$("findNext").onclick = () => find(1);
$("findPrev").onclick = () => find(-1);
$("find").onkeydown = e => { if (e.key === "Enter") find(e.shiftKey ? -1 : 1); };
let printing = null;
$("print").onclick = () => {
  if (!pages.length) return;
  if (printing) printing.remove();
  // Every report page on a sheet of its own, made smaller where it would not
  // fit on A4 or Letter. Laid out off the screen at the sheet's width, so
  // that it can be measured.
  const w = printing = document.createElement("iframe");
  w.style.cssText = "position:fixed;left:-10000px;top:0;width:190mm;height:100px;border:0";
  document.body.append(w);
  w.srcdoc = head + "<style>@page{margin:10mm}body{margin:0}.varlen-sheet{display:flow-root;break-after:page}" +
             ".varlen-sheet:last-child{break-after:auto}</style>" +
             pages.map(p => "<div class=varlen-sheet>" + p + "</div>").join("") + tail;
  w.onload = () => {
    const room = (279.4 - 20) * 96 / 25.4 - 4;  // the printable height of Letter, the shorter, in CSS pixels
    for (const s of w.contentDocument.querySelectorAll(".varlen-sheet")) {
      const h = s.getBoundingClientRect().height;
      if (h > room) s.style.zoom = String(room / h);
    }
    w.contentWindow.onafterprint = () => { w.remove(); if (printing === w) printing = null; };
    w.contentWindow.print();
  };
};
// The browser's own print of this page would print the bar alone: its keys
// print the report as the button does.
function printKey(e) {
  if (!(e.ctrlKey || e.metaKey) || e.altKey || e.key.toLowerCase() !== "p") return false;
  e.preventDefault();
  $("print").click();
  return true;
}
document.onkeydown = e => {
  if (printKey(e) || e.target.tagName === "INPUT") return;
  if (e.key === "PageDown" || e.key === "ArrowRight") show(current + 1);
  if (e.key === "PageUp" || e.key === "ArrowLeft") show(current - 1);
};
fetch(url("html")).then(async r => {
  if (!r.ok) { $("status").textContent = (await r.json().catch(() => ({error: r.statusText}))).error; return; }
  split(await r.text()); show(0);
}).catch(e => $("status").textContent = String(e));
</script>
</body></html>
)PAGE";

// Replaces every occurrence in place, which the page needs because @TITLE@ stands in it three
// times: in the title element, in the frame's title attribute and in the script. The text looked
// for must not be empty, as an empty one is found at every position and the loop would not end.
// Where nothing is found, the string stays as it was and no error is raised, so a misspelt marker
// would simply remain in the page.
void Replace(std::string& s, const std::string& what, const std::string& with) {
  // The search goes on behind the inserted text, so a replacement may itself contain what is
  // looked for without being replaced again. When a quote at position 5 becomes the six characters
  // of its entity, the next search starts at 11.
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size())) s.replace(at, what.size(), with);
}
}  // namespace

// Builds the whole page for one report as a string; the report itself is not in it, as the browser
// fetches that afterwards. ReportName must have passed the configuration's name check, and
// TextsJson must be a complete object literal, because both enter the script as they are. Title
// may be free text and is escaped here. Formats decides only which download links appear: the
// script asks for the html format to show the report, whether or not the list names it.
std::string ViewerPage(const std::string& ReportName, const std::string& Title, const std::string& TextsJson,
                       const std::string& Lang, const std::vector<std::string>& Formats) {
  // Works on a copy, so that the markers in kPage are still there for the next call.
  std::string page = kPage;
  // Names are letters, digits and "_-." (checked when the configuration is
  // read); the title is escaped for HTML and for the script's string.
  std::string title = EscapeHtml(Title);
  // HTML gives a backslash no meaning, but in the script's string it starts an escape: a title
  // with a backslash before an n would get a line break there. This and the next replacement come
  // after EscapeHtml, so that the ampersands they bring in are not escaped a second time.
  Replace(title, "\\", "&#92;");
  // A bare quote would end the frame's title attribute early, and in the script it would end the
  // string that document.title is built from.
  Replace(title, "\"", "&quot;");
  // The marker stands without quotes in the script, so the text becomes the object T itself. Its
  // keys are read by name, among them first, prior, findNext, textToFind, download, of and
  // notFound; without "download", a link would read "undefined HTML".
  Replace(page, "@TEXTS@", TextsJson);
  // Here the quotes are part of the template, so only the bare name goes in. The script builds the
  // report's address from it.
  Replace(page, "@NAME@", ReportName);
  Replace(page, "@TITLE@", title);
  // Sets the language of the page's root element only. The labels come from TextsJson, so the
  // caller has to pass both in the same language.
  Replace(page, "@LANG@", Lang);
  std::string formats;  // names of formats: letters only
  // While the string is still empty only a quote is put before a name, later a comma as well: html
  // and rtf give "html","rtf". The brackets added below make it an array, and an empty Formats
  // gives [], which shows no download links.
  for (const std::string& f : Formats) formats += (formats.empty() ? "\"" : ",\"") + f + "\"";
  Replace(page, "@FORMATS@", "[" + formats + "]");
  return page;
}

}  // namespace varlen::server
