#include "models/records/apply_outcomes.h"

namespace bw {

QString ConfigApplyReceipt::toString() const
{
    QString out = QStringLiteral("ConfigApplyReceipt(") + toQString(memberName(outcome)) +
                  QStringLiteral(", profile=") + toText(profile) + QStringLiteral(", authGen=") +
                  QString::number(authGen) + QStringLiteral(", seq=") + QString::number(seq);
    if (reason)
        out += QStringLiteral(", reason=") + *reason;
    return out + QLatin1Char(')');
}

QString ApplyFailureNotice::toString() const
{
    return QStringLiteral("ApplyFailureNotice(") + enumText(voice) + QStringLiteral(", retry=") + toText(retry) +
           QStringLiteral(", \"") + message + QStringLiteral("\")");
}

QString DesktopHandoffRouting::toString() const
{
    return QStringLiteral("DesktopHandoffRouting(probed: ") + toText(probed) + QStringLiteral(", compat: ") +
           toText(compat) + QLatin1Char(')');
}

QString HandoffDescriptor::toString() const
{
    return QStringLiteral("HandoffDescriptor(v=") + QString::number(v) + QStringLiteral(" name=") + name +
           QStringLiteral(" format=") + format + QStringLiteral(" session=") + session + QStringLiteral(" gen=") +
           QString::number(gen) + QLatin1Char(')');
}

QString HandoffOwnerLostException::toString() const
{
    return QStringLiteral("HandoffOwnerLostException(") + site +
           QStringLiteral("): 发送点发现账号归属已变更,本次请求未发送(零副作用)");
}

QString HandoffNotSentException::toString() const
{
    return QStringLiteral("HandoffNotSentException(") + method +
           QStringLiteral("): 发送点连接代已与描述符捕获时不一致,本次请求未发送(零副作用)");
}

QString CoreCallNotSentException::toString() const
{
    return QStringLiteral("CoreCallNotSentException: ") + call +
           QStringLiteral(" not sent — no open core connection (the core's link had closed)");
}

QString HandoffNoUsableSourceException::toString() const
{
    return QStringLiteral("HandoffNoUsableSourceException(") + reason +
           QStringLiteral("): 本次 apply 无法安全地把配置交给内核 (fixed=") + fixedPath +
           QStringLiteral(");已中止以保住现役配置");
}

QString HandoffStagingTimeoutException::toString() const
{
    return QStringLiteral("HandoffStagingTimeoutException: 配置暂存超时(") + reason + QStringLiteral(";fixed=") +
           fixedPath + QStringLiteral("):底层写/删仍在串行尾上,本次不调用内核以保住现役配置");
}

} // namespace bw
