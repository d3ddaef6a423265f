#pragma once

#include <QDialog>

class QLineEdit;

namespace tessaro {

// "Go to": asks for a latitude and a longitude in decimal degrees, as text;
// the window reads and checks them.
class GoToDialog : public QDialog {
    Q_OBJECT
public:
    // The fields start with `latitude` and `longitude` (where the view is).
    GoToDialog(const QString& latitude, const QString& longitude, QWidget* parent = nullptr);

    QString latitudeText() const;
    QString longitudeText() const;
    QLineEdit* latitudeField() const { return latitude_; }
    QLineEdit* longitudeField() const { return longitude_; }

private:
    QLineEdit* latitude_ = nullptr;
    QLineEdit* longitude_ = nullptr;
};

} // namespace tessaro
