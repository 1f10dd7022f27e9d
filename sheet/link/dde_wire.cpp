/*
 * Builds the bus name: characters other than ASCII letters, digits and '_' become '_', and an
 * empty or digit-first part gets a leading '_', so "2 go" gives "org.zuvo.dde._2_go".
 */
#include "sheet/link/dde_wire.h"

namespace zuvo::dde {

QString busNameOf(const QString& service) {
    QString part;
    for (QChar c : service) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        part += ok ? c : QChar('_');
    }
    if (part.isEmpty() || part[0].isDigit()) part.prepend('_');
    return QStringLiteral("org.zuvo.dde.") + part;
}

}  // namespace zuvo::dde
