#ifndef QPE_MODAL_H
#define QPE_MODAL_H

#include <QMessageBox>

#include <functional>

// The one seam through which every modal message box of the system runs, so tests answer them.
namespace OzPlatform {

// Answers a box instead of running its event loop; returns what exec() would have returned.
using ModalAnswerer = std::function<int(QMessageBox &box)>;

// Runs box modally, or hands it to the installed answerer.
int execMessageBox(QMessageBox &box);

// Installs an answerer (an empty function restores the real event loop); returns the previous one.
ModalAnswerer setModalAnswerer(ModalAnswerer answerer);

// The QMessageBox static convenience functions, through the seam.
QMessageBox::StandardButton showMessageBox(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                           const QString &text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

} // namespace OzPlatform

#endif
