// The About box.
#include "ui/about_dialog.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/about_texts.h"
#include "ui/icons.h"
#include "ui/link_label.h"
#include "ui/web_links.h"

namespace {

using T = AboutTexts;

QFrame* HorizontalLine() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace

// The widgets are created without a parent; the dialog becomes their owner when their layouts are
// added to the one installed on it. The link is a plain label, so its clicks, key presses and
// hover colour all depend on eventFilter.
AboutDialog::AboutDialog(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("AboutDialog"));
  setWindowTitle(T::tr(T::kCaption));

  iconLabel = new QLabel;
  iconLabel->setPixmap(ApplicationPicture(48));
  iconLabel->setFixedSize(48, 48);
  programNameLabel = new QLabel(T::tr(T::kProgramName));
  // The label's text is the address itself: onWebSiteClicked opens whatever text() returns, so a
  // friendlier caption here would be opened as an address.
  webSiteLabel = new QLabel(MakerHomePageAddress());
  webSiteLabel->setCursor(Qt::PointingHandCursor);
  MakeKeyboardLink(webSiteLabel, T::tr(T::kWebSiteName), T::tr(T::kWebSiteDescription));
  webSiteLabel->installEventFilter(this);
  // The resting colour, the same one that onWebSiteLeft puts back.
  SetLinkColour(LinkColour(palette(), false));
  creditsLabel = new QLabel(T::tr(T::kCredits));
  creditsLabel->setWordWrap(true);
  okButton = new QPushButton(T::tr(T::kOk));
  okButton->setDefault(true);
  okButton->setMinimumWidth(75);

  auto* texts = new QVBoxLayout;
  texts->addStretch(1);
  texts->addWidget(programNameLabel);
  texts->addWidget(webSiteLabel);
  texts->addStretch(1);
  auto* top = new QHBoxLayout;
  top->addWidget(iconLabel, 0, Qt::AlignTop);
  top->addSpacing(12);
  top->addLayout(texts, 1);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch(1);
  buttonRow->addWidget(okButton);
  buttonRow->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addLayout(top);
  layout->addSpacing(8);
  layout->addWidget(HorizontalLine());
  layout->addSpacing(4);
  layout->addWidget(creditsLabel);
  layout->addSpacing(4);
  layout->addWidget(HorizontalLine());
  layout->addSpacing(8);
  layout->addLayout(buttonRow);
  // In a vertical layout a strut sets a least width, here 280 pixels. The fixed size constraint
  // below then holds the dialog at its size hint, so the user cannot resize it.
  layout->addStrut(280);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // OK has the focus first, Tab moves to the link; Esc closes the dialog as well.
  okButton->setFocus();
  connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
}

// An activation recognised by IsLinkActivation is consumed. Pointer events only trigger their side
// effect and still go on to the label.
bool AboutDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == webSiteLabel) {
    if (IsLinkActivation(webSiteLabel, event)) {
      onWebSiteClicked();
      return true;
    }
    switch (event->type()) {
      case QEvent::Enter:
        onWebSiteEntered();
        break;
      case QEvent::Leave:
        onWebSiteLeft();
        break;
      case QEvent::MouseButtonRelease:
        // Qt sends the release to the widget where the button went down, even if the pointer has
        // since left it. The position test lets the user drag off the link to change their mind.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            webSiteLabel->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
          onWebSiteClicked();
        break;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void AboutDialog::onWebSiteClicked() { OpenWebPage(webSiteLabel->text(), this); }

void AboutDialog::onWebSiteEntered() { SetLinkColour(LinkColour(palette(), true)); }

void AboutDialog::onWebSiteLeft() { SetLinkColour(LinkColour(palette(), false)); }

// Changes a copy of the label's own palette and sets it back, so only this label is recoloured;
// WindowText is the role a label draws its text with.
void AboutDialog::SetLinkColour(const QColor& colour) {
  QPalette palette = webSiteLabel->palette();
  palette.setColor(QPalette::WindowText, colour);
  webSiteLabel->setPalette(palette);
}
