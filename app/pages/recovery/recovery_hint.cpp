/*
 * A finding decides alone and the security product is looked at only without one, so a finding the
 * switch does not list gives no hint even when a product was detected.
 */
#include "pages/recovery/recovery_hint.h"

namespace bw {

std::optional<RecoveryHint> chooseRecoveryHint(std::optional<DiagnosisCause> finding, const QString &securityProduct)
{
    if (finding) {
        switch (*finding) {
        case DiagnosisCause::systemProxyResidual:
            return RecoveryHint{
                QStringLiteral("系统代理设置里还留着一条旧的代理记录，可能影响连接建立。我们可以帮你清理一下。"),
                QStringLiteral("撤销代理占用")};
        case DiagnosisCause::systemProxyCoexisting:
            return RecoveryHint{QStringLiteral("系统代理当前不是由我们写入的，可能影响连接。如果你正在运行其它代理软件，"
                                               "请先完全退出它再重试连接。"),
                                {}};
        default:
            return std::nullopt;
        }
    }
    // The trimmed name decides and is what the text shows, so a name made only of blanks counts as
    // no product.
    const QString product = securityProduct.trimmed();
    if (product.isEmpty())
        return std::nullopt;
    return RecoveryHint{QStringLiteral("检测到 ") + product +
                            QStringLiteral(",可能影响核心服务的连接;若你已把本应用设为信任,可忽略此提示。"),
                        {}};
}

} // namespace bw
