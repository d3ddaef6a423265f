/*
 * Builds the Go to dialog: two line edits prefilled with the given latitude and longitude, plus OK
 * and Cancel buttons wired to accept and reject. The caller runs it and reads the two texts back
 * through latitudeText and longitudeText.
 */
#include "GoToDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace tessaro {

GoToDialog::GoToDialog(const QString& latitude, const QString& longitude, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Go to"));
    auto* form = new QFormLayout(this);
    latitude_ = new QLineEdit(latitude, this);
    longitude_ = new QLineEdit(longitude, this);
    // Labels are the fields' buddies, so screen readers name the fields.
    form->addRow(QStringLiteral("&Latitude:"), latitude_);
    form->addRow(QStringLiteral("L&ongitude:"), longitude_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The prefilled latitude starts selected and focused, so the first keystroke replaces it.
    latitude_->selectAll();
    latitude_->setFocus();
}

QString GoToDialog::latitudeText() const
{
    return latitude_->text();
}

QString GoToDialog::longitudeText() const
{
    return longitude_->text();
}

} // namespace tessaro
