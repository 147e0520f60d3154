// The viewer in the browser: one report page at a time (the report's
// page-break marks divide it, as in the desktop viewer), first, prior, next,
// last and a page to go to, search with highlighting, print with a sheet
// per report page, and downloads. No framework: a little script of its own.
#include <string>

#include "varlen/platform/HtmlEntities.h"
#include "varlen/server/ServeApp.h"

namespace varlen::server {

namespace {
constexpr const char* kPage = R"PAGE(<!DOCTYPE html>
<html lang="@LANG@"><head><meta charset="utf-8"><title>@TITLE@</title>
<style>
body{margin:0;font:14px sans-serif;background:#eee}
#bar{position:sticky;top:0;display:flex;gap:4px;align-items:center;flex-wrap:wrap;padding:6px;background:#f8f8f8;border-bottom:1px solid #ccc}
#bar button,#bar input,#bar a{font:inherit}
#pageno{width:5em;text-align:right}
#counter{min-width:9em;white-space:nowrap}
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
const T = @TEXTS@, NAME = "@NAME@";
const $ = id => document.getElementById(id);
// The view's own parameters are passed on to the report (the token too).
const query = new URLSearchParams(location.search);
query.delete("lang"); query.delete("format"); query.delete("download");
const url = fmt => "/reports/" + encodeURIComponent(NAME) + "?" + new URLSearchParams([...query, ["format", fmt]]);
let head = "", tail = "", pages = [], plain = [], current = 0, hits = [], hit = -1;
for (const k of ["first", "prior", "next", "last", "print"]) $(k).textContent = T[k];
$("findNext").textContent = T.findNext; $("find").placeholder = T.textToFind;
for (const f of ["html", "pdf", "txt", "rtf"]) {
  const a = document.createElement("a"); a.href = url(f) + "&download=1"; a.textContent = T.download + " " + f.toUpperCase();
  a.style.marginLeft = "6px"; $("downloads").append(a);
}
function split(text) {
  const body = /<body[^>]*>/i.exec(text);
  const start = body ? body.index + body[0].length : 0;
  const end = text.search(/<\/body\s*>/i);
  head = text.slice(0, start); tail = end >= 0 ? text.slice(end) : "";
  pages = text.slice(start, end >= 0 ? end : text.length).split(/<PAGE>/i);
  if (pages.length > 1 && pages[pages.length - 1].trim() === "") pages.pop();
  const d = document.createElement("div");
  plain = pages.map(p => { d.innerHTML = p; return d.textContent.toLowerCase(); });
}
function mark(doc, needle) {
  if (!needle) return;
  const walk = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT), found = [];
  for (let n; (n = walk.nextNode());) if (n.nodeValue.toLowerCase().includes(needle)) found.push(n);
  for (const n of found) {
    const parts = n.nodeValue.split(new RegExp("(" + needle.replace(/[.*+?^${}()|[\]\\]/g, "\\$&") + ")", "i"));
    const frag = doc.createDocumentFragment();
    parts.forEach((p, i) => {
      if (i % 2) { const m = doc.createElement("mark"); m.textContent = p; frag.append(m); }
      else frag.append(doc.createTextNode(p));
    });
    n.replaceWith(frag);
  }
  const first = doc.querySelector("mark"); if (first) first.scrollIntoView({block: "center"});
}
function show(n) {
  current = Math.max(0, Math.min(n, pages.length - 1));
  const sheet = $("sheet"), needle = $("find").value.trim().toLowerCase();
  sheet.onload = () => mark(sheet.contentDocument, needle);
  sheet.srcdoc = head + pages[current] + tail;
  $("pageno").value = current + 1; $("pageno").max = pages.length;
  $("counter").textContent = T.of + " " + pages.length;
  document.title = "@TITLE@ - " + (current + 1) + "/" + pages.length;
}
function find(step) {
  const needle = $("find").value.trim().toLowerCase();
  hits = needle ? plain.flatMap((p, i) => p.includes(needle) ? [i] : []) : [];
  if (!hits.length) { $("status").textContent = needle ? T.notFound + $("find").value : ""; return; }
  $("status").textContent = "";
  // The next (or prior) page with the text, from the page shown, round the end.
  let i = hits.findIndex(p => step > 0 ? p > current : p >= current);
  if (step < 0) { i = -1; for (let k = hits.length - 1; k >= 0; --k) if (hits[k] < current) { i = k; break; } }
  if (i < 0) i = step > 0 ? 0 : hits.length - 1;
  if (step === 0 && hits.includes(current)) i = hits.indexOf(current);
  show(hits[i]);
}
$("first").onclick = () => show(0);
$("prior").onclick = () => show(current - 1);
$("next").onclick = () => show(current + 1);
$("last").onclick = () => show(pages.length - 1);
$("pageno").onchange = () => show(parseInt($("pageno").value, 10) - 1);
$("findNext").onclick = () => find(1);
$("findPrev").onclick = () => find(-1);
$("find").onkeydown = e => { if (e.key === "Enter") find(e.shiftKey ? -1 : 1); };
$("print").onclick = () => {
  // Every report page on a sheet of its own.
  const w = document.createElement("iframe"); w.style.display = "none"; document.body.append(w);
  w.srcdoc = head + "<style>.varlen-sheet{break-after:page}.varlen-sheet:last-child{break-after:auto}</style>" +
             pages.map(p => "<div class=varlen-sheet>" + p + "</div>").join("") + tail;
  w.onload = () => { w.contentWindow.print(); setTimeout(() => w.remove(), 1000); };
};
document.onkeydown = e => {
  if (e.target.tagName === "INPUT") return;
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

void Replace(std::string& s, const std::string& what, const std::string& with) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size())) s.replace(at, what.size(), with);
}
}  // namespace

std::string ViewerPage(const std::string& ReportName, const std::string& Title, const std::string& TextsJson,
                       const std::string& Lang) {
  std::string page = kPage;
  // Names are letters, digits and "_-." (checked when the configuration is
  // read); the title is escaped for HTML and for the script's string.
  std::string title = EscapeHtml(Title);
  Replace(title, "\\", "&#92;");
  Replace(title, "\"", "&quot;");
  Replace(page, "@TEXTS@", TextsJson);
  Replace(page, "@NAME@", ReportName);
  Replace(page, "@TITLE@", title);
  Replace(page, "@LANG@", Lang);
  return page;
}

}  // namespace varlen::server
