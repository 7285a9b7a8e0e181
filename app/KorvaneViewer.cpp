#include "app/KorvaneViewer.h"

KorvaneViewer::KorvaneViewer(QQuickItem* parent) : QQuickItem(parent) {}
