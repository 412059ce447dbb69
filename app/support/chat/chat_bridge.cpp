#include "support/chat/chat_bridge.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace bw {

ChatSessionPairs chatIdentityPairs(const std::optional<UserInfo> &user)
{
    ChatSessionPairs pairs;
    if (user) {
        if (user->id != 0)
            pairs.append({QStringLiteral("user_id"), QString::number(user->id)});
        if (!user->email.isEmpty())
            pairs.append({QStringLiteral("account_email"), user->email});
        if (!user->planName.isEmpty())
            pairs.append({QStringLiteral("plan"), user->planName});
    }
    pairs.append({QStringLiteral("site"), QStringLiteral("brindlewave")});
    return pairs;
}

QString buildSessionDataScript(const ChatSessionPairs &pairs)
{
    QStringList written;
    for (const auto &[key, value] : pairs)
        written.append(QStringLiteral("['") + escapeJsSingleQuoted(key) + QStringLiteral("','") +
                       escapeJsSingleQuoted(value) + QStringLiteral("']"));
    return QStringLiteral("try{$crisp.push(['set','session:data',[[") + written.join(QLatin1Char(',')) +
           QStringLiteral("]]]);}catch(e){}");
}

namespace {

// The hook script around the session data command (@SESSION@). It never lets
// an error escape into the page.
const char *const kHookTemplate = R"JS((function(){try{
if(window.__vornellHooked){return;}
window.__vornellHooked=true;
var SEL='#crisp-client,.crisp-client,#crisp-chatbox,.crisp-chatbox';
try{if(!document.getElementById('vornell-fit-style')){var st=document.createElement('style');st.id='vornell-fit-style';
st.textContent='html,body{margin:0!important;padding:0!important;width:100%!important;overflow-x:hidden!important;}'+
'#crisp-client,.crisp-client,#crisp-chatbox,.crisp-chatbox{position:fixed!important;inset:0!important;width:100%!important;max-width:100%!important;min-width:0!important;margin:0!important;}'+
'#crisp-chatbox>div,.crisp-client>div{width:100%!important;max-width:100%!important;min-width:0!important;}';
(document.head||document.documentElement).appendChild(st);}}catch(e){}
function imp(el,p,v){try{el.style.setProperty(p,v,'important');}catch(e){}}
window.vornellEnsureFit=function(){try{
var els=document.querySelectorAll(SEL);
for(var i=0;i<els.length;i++){var el=els[i];
imp(el,'position','fixed');imp(el,'inset','0');imp(el,'width','100vw');imp(el,'height','100vh');
imp(el,'max-width','100vw');imp(el,'min-width','0');imp(el,'margin','0');
var kids=el.children||[];for(var k=0;k<kids.length&&k<6;k++){var c=kids[k];
imp(c,'width','100%');imp(c,'max-width','100%');imp(c,'min-width','0');imp(c,'left','0');imp(c,'right','0');}}
imp(document.documentElement,'overflow-x','hidden');
if(document.body){imp(document.body,'overflow-x','hidden');imp(document.body,'margin','0');imp(document.body,'width','100%');}
}catch(e){}};
window.vornellEnsureFit();
window.vornellEmit=function(t,p){try{
var pay=(p===undefined||p===null||p==='')?null:p;
if(typeof vornellSupport!=='undefined'&&vornellSupport&&typeof vornellSupport.postMessage==='function'){
vornellSupport.postMessage(JSON.stringify({t:t,p:pay}));return;}
if(window.vornellBridge&&typeof window.vornellBridge.callHandler==='function'){window.vornellBridge.callHandler('vornellSupport',t,pay);}
}catch(e){}};
function reportUnread(){try{var n=$crisp.get('data:chat:unread:count');if(typeof n==='number'){window.vornellEmit('unread',n);}}catch(e){}}
function root(){return document.querySelector('.crisp-client')||document.getElementById('crisp-client');}
function reportDiag(tag){try{var r=root();var kids=[];var main=null;var best=-1;
if(r){for(var i=0;i<r.children.length&&i<4;i++){var c=r.children[i];var b=c.getBoundingClientRect();var cs=getComputedStyle(c);
kids.push(c.tagName+'.'+String(c.className||'').slice(0,20)+'@'+Math.round(b.width)+'x'+Math.round(b.height)+'/'+cs.position);
if(b.height>best){best=b.height;main=c;}}}
var mk='';if(main){var m=getComputedStyle(main);mk=[m.position,m.display,m.visibility,'op'+m.opacity,'bg'+String(m.backgroundColor).slice(0,18),'tf'+(m.transform&&m.transform!=='none'?1:0)].join('/');}
var top=document.elementFromPoint(window.innerWidth/2,window.innerHeight/2);
var rb=r?r.getBoundingClientRect():null;var opened=false;try{opened=!!$crisp.is('chat:opened');}catch(e){}
window.vornellEmit('diag',JSON.stringify({tag:tag,origin:(location&&location.origin)||'',ua:String(navigator.userAgent).slice(0,80),
sheets:document.styleSheets.length,docIframes:document.getElementsByTagName('iframe').length,
rootW:rb?Math.round(rb.width):-1,rootH:rb?Math.round(rb.height):-1,kids:kids,mainKid:mk,opened:opened,
topEl:top?(top.tagName+'.'+String(top.className||'').slice(0,24)):'',vis:document.visibilityState,
descendants:r?r.getElementsByTagName('*').length:-1,textLen:r?String(r.innerText||'').length:-1,vw:window.innerWidth,vh:window.innerHeight}));
}catch(e){}}
function ready(){return typeof $crisp!=='undefined'&&$crisp&&typeof $crisp.is==='function';}
var wired=false;
function wire(){if(wired||!ready()){return false;}wired=true;try{
@SESSION@
$crisp.push(['on','message:received',function(m){try{var txt=(m&&m.type==='text'&&typeof m.content==='string')?m.content:'';window.vornellEmit('message_received',txt);}catch(e){}reportUnread();}]);
$crisp.push(['on','chat:opened',function(){reportUnread();setTimeout(window.vornellEnsureFit,50);}]);
$crisp.push(['on','chat:closed',function(){window.vornellEmit('chat_closed',null);}]);
window.vornellEmit('ready',null);reportUnread();
window.vornellEnsureFit();[300,1200,5000,12000].forEach(function(d){setTimeout(window.vornellEnsureFit,d);});
setTimeout(function(){reportDiag('hosted+2s');},2000);setTimeout(function(){reportDiag('hosted+15s');},15000);
setInterval(function(){window.vornellEmit('heartbeat',Date.now());},30000);
}catch(e){window.vornellEmit('load_error','wire:'+e);}return true;}
if(!wire()){var poll=setInterval(function(){if(wire()){clearInterval(poll);}},300);}
setTimeout(function(){if(!ready()){window.vornellEmit('load_error','sdk-not-ready-15s');reportDiag('sdk-timeout');}},15000);
}catch(e){}})();)JS";

} // namespace

QString buildHookScript(const ChatSessionPairs &pairs)
{
    QString script = QString::fromUtf8(kHookTemplate);
    script.replace(QStringLiteral("@SESSION@"), buildSessionDataScript(pairs));
    return script;
}

std::optional<ChatBridgeMessage> readChatBridgeMessage(const QByteArray &json)
{
    if (json.isEmpty() || json.size() > kChatBridgeMessageLimit)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QLatin1String("t"));
    if (!type.isString())
        return std::nullopt;
    ChatBridgeMessage message;
    message.type = type.toString();
    const QJsonValue payload = object.value(QLatin1String("p"));
    if (!payload.isNull() && !payload.isUndefined())
        message.payload = payload.toVariant();
    return message;
}

int unreadCountFromPayload(const QVariant &payload)
{
    if (!payload.isValid() || payload.isNull())
        return 0;
    const int type = payload.typeId();
    const bool numeric = type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong ||
                         type == QMetaType::ULongLong || type == QMetaType::Double || type == QMetaType::Float;
    if (!numeric)
        return 0;
    const double value = payload.toDouble();
    if (!std::isfinite(value) || value <= 0)
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(std::trunc(value));
}

QString chatPayloadLogText(const QVariant &payload, int limit)
{
    QString text;
    if (!payload.isValid() || payload.isNull())
        text = QStringLiteral("null");
    else if (payload.typeId() == QMetaType::QString)
        text = payload.toString();
    else
        text = QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{payload}).toJson(QJsonDocument::Compact))
                   .mid(1)
                   .chopped(1);
    for (QChar &c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.unicode() == 0x2028 || c.unicode() == 0x2029)
            c = QLatin1Char(' ');
    if (text.size() > limit)
        text = text.left(limit) + QStringLiteral("…");
    return text;
}

} // namespace bw
