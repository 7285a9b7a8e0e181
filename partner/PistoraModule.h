#pragma once
// The partner module's QML types, under "<parent>.pistora" 1.0.

class QmlRegistration;

namespace pistora {

void registerTypes(const QmlRegistration& parent);

} // namespace pistora
