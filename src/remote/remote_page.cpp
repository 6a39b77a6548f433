/*
 * Holds the phone's page as one raw string, from the HTML down to the script, and hands it out as
 * a std::string. On load the script asks /api/session for its request token; a 401 brings up the
 * pairing form instead, and a correct code yields the token. Either way follow() then loops on
 * /api/state, passing the last revision seen, and render() redraws from each answer. Buttons don't
 * change the page's state themselves: they POST to the server, and the result shows once the next
 * state arrives. After a failed poll the loop waits 2 seconds before asking again.
 */
#include "remote/remote_page.hpp"

namespace mirabel {
namespace {

// One column, large targets for a thumb; every text from the handheld is
// put in as text (textContent), never as markup.
constexpr const char* kPage = R"PAGE(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<title>Mirabel remote</title>
<style>
body{margin:0;font:16px system-ui,sans-serif;background:#111;color:#eee}
header{padding:10px 12px;background:#c00;font-weight:bold}
section{padding:10px 12px;border-bottom:1px solid #333}
h2{font-size:15px;margin:0 0 8px;color:#aaa}
input,button,select{box-sizing:border-box;font:inherit;border-radius:8px;border:1px solid #444;background:#222;color:#eee;padding:10px}
button{min-width:44px;min-height:44px;background:#333}
.row{display:flex;gap:6px;align-items:center;flex-wrap:wrap}
.grow{flex:1;min-width:0}
.card{display:flex;gap:8px;margin:8px 0}
.card img,#np-thumb{width:120px;height:68px;object-fit:cover;background:#333;border-radius:6px}
.meta{flex:1;min-width:0}.title{font-weight:600;overflow-wrap:anywhere}.small{font-size:13px;color:#aaa}
.mark{background:#c00;color:#fff;border-radius:4px;padding:0 4px;font-size:12px}
.acts button{font-size:13px;padding:6px;min-height:36px}
#bar{width:100%;box-sizing:border-box;margin:8px 0}img:not([src]){visibility:hidden}#msg{padding:8px 12px;color:#fc6;min-height:1em}
#sugg div{padding:8px;border-bottom:1px solid #333}
.hidden{display:none}
</style></head><body>
<header>Mirabel remote</header>
<div id="msg" role="status"></div>
<section id="pair" class="hidden"><h2>Pair this phone</h2>
<p class="small">Enter the six-digit code the handheld shows in Settings &gt; Phone remote.</p>
<form id="pair-form" class="row"><input id="code" class="grow" inputmode="numeric" autocomplete="one-time-code"
 maxlength="6" placeholder="Code"><button id="pair-go">Pair</button></form></section>
<div id="app" class="hidden">
<section id="now"><h2>Now playing</h2>
<div class="card"><img id="np-thumb" alt=""><div class="meta"><div id="np-title" class="title">Nothing plays</div>
<div id="np-channel" class="small"></div><div id="np-time" class="small"></div></div></div>
<input id="bar" type="range" min="0" max="0" value="0">
<div class="row"><button id="prev" aria-label="Previous">&#9198;</button><button id="back10">-10s</button>
<button id="pause">&#9199;</button><button id="fwd10">+10s</button><button id="next" aria-label="Next">&#9197;</button>
<button id="voldown" aria-label="Volume down">Vol-</button><button id="volup" aria-label="Volume up">Vol+</button></div>
<div class="row"><select id="quality" aria-label="Quality"></select><select id="speed" aria-label="Speed"></select>
<select id="captions" aria-label="Captions"></select>
<!-- The sleep timer's choices are the ones the program reports (none yet: hidden). -->
<select id="sleep" aria-label="Sleep timer" class="hidden"></select>
<button id="background">Background</button></div></section>
<section><h2>Search</h2><form id="search-form" class="row"><input id="q" class="grow" type="search"
 autocomplete="off" placeholder="Search YouTube"><button>Search</button></form><div id="sugg"></div>
<div id="results"></div></section>
<section><h2>Send a link</h2><form id="link-form" class="row"><input id="link" class="grow" type="text" inputmode="url" autocomplete="off"
 placeholder="Paste a YouTube link"><button id="link-play">Play</button><button id="link-queue" type="button">Queue</button>
</form></section>
<section><h2>Queue</h2><div id="queue" class="small">Empty</div>
<button id="clear">Clear the queue</button></section></div>
<script>
"use strict";
let token="",seen=0,state=null,dragging=false;
const $=id=>document.getElementById(id);
function say(t){$("msg").textContent=t||"";}
async function call(path,body){
 const init=body===undefined?{}:{method:"POST",headers:{"Content-Type":"application/json","X-Mirabel-Token":token},
  body:JSON.stringify(body)};
 const r=await fetch(path,init);let j={};try{j=await r.json();}catch(e){}
 if(r.status===401){show(false);throw new Error("Pair this phone first");}
 if(!r.ok)throw new Error(j.error||("Refused: "+r.status));return j;}
async function act(path,body,ok){try{await call(path,body);if(ok)say(ok);}catch(e){say(e.message);}}
function show(paired){$("pair").classList.toggle("hidden",paired);$("app").classList.toggle("hidden",!paired);}
function el(tag,cls,text){const e=document.createElement(tag);if(cls)e.className=cls;if(text!==undefined)e.textContent=text;return e;}
function clock(s){s=Math.max(0,s|0);const h=s/3600|0,m=(s/60|0)%60,x=s%60;
 return (h?h+":"+String(m).padStart(2,"0"):m)+":"+String(x).padStart(2,"0");}
function cardView(c,buttons){const d=el("div","card"),img=el("img");img.alt="";img.loading="lazy";
 if(/^https:\/\/i\.ytimg\.com\//.test(c.thumbnail))img.src=c.thumbnail;d.append(img);
 const m=el("div","meta");m.append(el("div","title",c.title||c.id));
 const info=el("div","small",[c.channel,c.views].filter(Boolean).join(" · ")+" ");
 if(c.length==="LIVE"||c.length==="Upcoming")info.append(el("span","mark",c.length));else if(c.length)info.append(c.length);
 m.append(info);const a=el("div","row acts");for(const [label,f] of buttons){const b=el("button","",label);b.onclick=f;a.append(b);}
 m.append(a);d.append(m);return d;}
function play(c,how,ok){act("/api/play",{id:c.id,how},ok);}
function results(cards){const r=$("results");r.replaceChildren();
 for(const c of cards)r.append(cardView(c,[["Play now",()=>play(c,"now")],["Play next",()=>play(c,"next","Plays next")],
  ["Add to queue",()=>play(c,"queue","Added to the queue")],["Watch later",()=>play(c,"later","Saved to Watch later")]]));
 if(!cards.length)r.append(el("div","small","Nothing found"));}
function options(sel,values,label,current){const key=JSON.stringify(values);if(sel.dataset.k!==key){sel.replaceChildren();
 for(const v of values){const o=el("option","",label(v));o.value=v;sel.append(o);}sel.dataset.k=key;}
 sel.value=current;sel.classList.toggle("hidden",!values.length&&sel.id==="sleep");}
function render(s){state=s;const n=s.now;$("np-title").textContent=n.playing?(n.card.title||n.card.id):"Nothing plays";
 $("np-channel").textContent=n.playing?n.card.channel:"";const t=$("np-thumb");
 if(n.playing&&/^https:\/\/i\.ytimg\.com\//.test(n.card.thumbnail))t.src=n.card.thumbnail;else t.removeAttribute("src");
 $("np-time").textContent=n.playing?(n.live?"LIVE":clock(n.position)+" / "+clock(n.length))+(n.paused?" · Paused":"")
  +(n.background?" · Background":""):"";
 const bar=$("bar");bar.max=n.playing&&!n.live?n.length:0;if(!dragging)bar.value=n.playing?n.position:0;
 $("pause").textContent=n.playing&&n.paused?"\u25B6":"\u23F8";
 options($("quality"),s.choices.qualities,v=>v,n.playing&&n.quality?n.quality+"p":s.choices.qualities[0]||"");
 options($("speed"),s.choices.speeds,v=>v/100+"x",n.playing?n.speed:100);
 options($("captions"),s.choices.captions,v=>v,n.playing?n.captions:"Off");
 options($("sleep"),s.choices.sleep,v=>v,"");
 const q=$("queue");q.replaceChildren();if(!s.queue.length)q.textContent="Empty";
 s.queue.forEach((c,i)=>q.append(cardView(c,[["Up",()=>act("/api/queue",{op:"up",index:i})],
  ["Down",()=>act("/api/queue",{op:"down",index:i})],["Remove",()=>act("/api/queue",{op:"remove",index:i})]])));}
async function follow(){for(;;){try{const s=await call("/api/state?seen="+seen);seen=s.revision;render(s);}
 catch(e){say(e.message);if(!token)return;await new Promise(r=>setTimeout(r,2000));}}}
async function start(){try{const s=await call("/api/session");token=s.request_token;show(true);say("");follow();}
 catch(e){show(false);say("");}}
function cmd(kind,value){return act("/api/command",value===undefined?{kind}:{kind,value});}
$("pair-form").onsubmit=async e=>{e.preventDefault();try{const r=await call("/api/pair",{code:$("code").value.trim()});
 token=r.request_token;show(true);say("Paired");follow();}catch(x){say(x.message);}};
$("pause").onclick=()=>cmd("toggle_pause");$("back10").onclick=()=>cmd("seek_by",-10);$("fwd10").onclick=()=>cmd("seek_by",10);
$("prev").onclick=()=>cmd("previous");$("next").onclick=()=>cmd("next");$("background").onclick=()=>cmd("background");
$("volup").onclick=()=>cmd("volume",1);$("voldown").onclick=()=>cmd("volume",-1);
$("bar").oninput=()=>{dragging=true;};$("bar").onchange=()=>{dragging=false;cmd("seek_to",+$("bar").value);};
$("quality").onchange=e=>cmd("quality",parseInt(e.target.value,10));
$("speed").onchange=e=>cmd("speed",parseInt(e.target.value,10));
$("captions").onchange=e=>cmd("captions",state?state.choices.captions.indexOf(e.target.value)-1:-1);
$("clear").onclick=()=>act("/api/queue",{op:"clear"},"Queue cleared");
$("search-form").onsubmit=async e=>{e.preventDefault();$("sugg").replaceChildren();const q=$("q").value.trim();if(!q)return;
 say("Searching…");try{const r=await call("/api/search?q="+encodeURIComponent(q));say("");results(r.cards);}catch(x){say(x.message);}};
let typed=0;$("q").oninput=()=>{clearTimeout(typed);typed=setTimeout(async()=>{const q=$("q").value.trim();const s=$("sugg");
 if(!q){s.replaceChildren();return;}try{const r=await call("/api/suggest?q="+encodeURIComponent(q));s.replaceChildren();
 for(const t of r.suggestions.slice(0,8)){const d=el("div","",t);d.onclick=()=>{$("q").value=t;$("search-form").requestSubmit();};s.append(d);}}
 catch(x){}},300);};
function send(how){act("/api/link",{link:$("link").value,how},how==="now"?"Sent to the handheld":"Added to the queue");}
$("link-form").onsubmit=e=>{e.preventDefault();send("now");};$("link-queue").onclick=()=>send("queue");
start();
</script></body></html>
)PAGE";

}  // namespace

// The page's values must match what the server reads and sends. POSTs carry the token in
// X-Mirabel-Token, while GETs rely on the session cookie alone. Speeds travel in hundredths, so
// 125 is labelled "1.25x" but sent as 125; a quality shown as "720p" is sent as 720. Captions are
// sent as the list index minus one because "Off" comes first: "Off" gives -1, the first track 0.
// clock(3725) gives "1:02:05". The Content-Security-Policy set in remote_server.cpp must also
// permit whatever the page loads: a script from a separate file or an image from another host
// would be blocked.
const std::string& remote_page() {
    static const std::string page = kPage;
    // A reference avoids copying the whole page here, and it stays valid after the server stops
    // because the string belongs to no server object. The string is const and so can be read from
    // several connection threads without a lock.
    return page;
}

}  // namespace mirabel
