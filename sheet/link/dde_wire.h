#pragma once
// The conversation protocol on the D-Bus session bus. A DDE service name maps
// to one well-known bus name; a topic maps to one conversation opened on the
// server's object. Every text on the wire is single-byte text in the system
// code page (QString::toLocal8Bit), carried as byte arrays.
#include <QByteArray>
#include <QString>

namespace zuvo::dde {

inline constexpr char ObjectPath[] = "/org/zuvo/dde";
inline constexpr char Interface[] = "org.zuvo.dde.Conversation";
inline constexpr char RefusedError[] = "org.zuvo.dde.Error.Refused";

// "Excel" -> "org.zuvo.dde.Excel"; characters a bus name cannot hold become '_'.
QString busNameOf(const QString& service);

inline QByteArray toWire(const QString& s) { return s.toLocal8Bit(); }
inline QString fromWire(const QByteArray& b) { return QString::fromLocal8Bit(b); }

}  // namespace zuvo::dde
