/*
 * Reads a gateway output text as a result: a base-10 number when it parses, else a refusal.
 */
#include "ground/gateway_result.h"

namespace zuvo {

GatewayResult GatewayResult::of(const QString& output, Refusal whenFailed) {
    GatewayResult r;
    r.text = output;
    r.number = output.toLongLong(&r.ok, 10);
    // Text like "X:…" fails to parse, so it gets number 0 and the caller's refusal.
    if (!r.ok) {
        r.number = 0;
        r.refusal = whenFailed;
    }
    return r;
}

}  // namespace zuvo
