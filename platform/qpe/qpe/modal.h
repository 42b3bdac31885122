#ifndef QPE_MODAL_H
#define QPE_MODAL_H

#include "qpe/qpeglobal.h"

#include <QMessageBox>

#include <functional>

// The one seam through which every modal message box of the system runs, so tests answer them.
namespace OzPlatform {

// Answers a box instead of running its event loop; returns what exec() would have returned.
using ModalAnswerer = std::function<int(QMessageBox &box)>;

// Runs box modally, or hands it to the installed answerer.
QPE_EXPORT int execMessageBox(QMessageBox &box);

// Installs an answerer (an empty function restores the real event loop); returns the previous one.
QPE_EXPORT ModalAnswerer setModalAnswerer(ModalAnswerer answerer);

// The QMessageBox static convenience functions, through the seam.
QPE_EXPORT QMessageBox::StandardButton showMessageBox(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                                      const QString &text,
                                                      QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                      QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QPE_EXPORT QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QPE_EXPORT QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QPE_EXPORT QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QPE_EXPORT QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

} // namespace OzPlatform

#endif
