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

TfmAbout::TfmAbout(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("fmAbout"));
  setWindowTitle(T::tr(T::kCaption));

  imgMain = new QLabel;
  imgMain->setPixmap(ApplicationPicture(48));
  imgMain->setFixedSize(48, 48);
  laProgramName = new QLabel(T::tr(T::kProgramName));
  laWebSiteAddress = new QLabel(MakerHomePageAddress());
  laWebSiteAddress->setCursor(Qt::PointingHandCursor);
  MakeKeyboardLink(laWebSiteAddress, T::tr(T::kWebSiteName), T::tr(T::kWebSiteDescription));
  laWebSiteAddress->installEventFilter(this);
  SetLinkColour(LinkColour(palette(), false));
  laCredits = new QLabel(T::tr(T::kCredits));
  laCredits->setWordWrap(true);
  btOk = new QPushButton(T::tr(T::kOk));
  btOk->setDefault(true);
  btOk->setMinimumWidth(75);

  auto* texts = new QVBoxLayout;
  texts->addStretch(1);
  texts->addWidget(laProgramName);
  texts->addWidget(laWebSiteAddress);
  texts->addStretch(1);
  auto* top = new QHBoxLayout;
  top->addWidget(imgMain, 0, Qt::AlignTop);
  top->addSpacing(12);
  top->addLayout(texts, 1);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch(1);
  buttonRow->addWidget(btOk);
  buttonRow->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addLayout(top);
  layout->addSpacing(8);
  layout->addWidget(HorizontalLine());
  layout->addSpacing(4);
  layout->addWidget(laCredits);
  layout->addSpacing(4);
  layout->addWidget(HorizontalLine());
  layout->addSpacing(8);
  layout->addLayout(buttonRow);
  layout->addStrut(280);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // OK has the focus first, Tab moves to the link; Esc closes the dialog as well.
  btOk->setFocus();
  connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
}

bool TfmAbout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == laWebSiteAddress) {
    if (IsLinkActivation(laWebSiteAddress, event)) {
      laWebSiteAddressClick();
      return true;
    }
    switch (event->type()) {
      case QEvent::Enter:
        laWebSiteAddressMouseEnter();
        break;
      case QEvent::Leave:
        laWebSiteAddressMouseLeave();
        break;
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            laWebSiteAddress->rect().contains(
                static_cast<QMouseEvent*>(event)->position().toPoint()))
          laWebSiteAddressClick();
        break;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfmAbout::laWebSiteAddressClick() { OpenWebPage(laWebSiteAddress->text(), this); }

void TfmAbout::laWebSiteAddressMouseEnter() { SetLinkColour(LinkColour(palette(), true)); }

void TfmAbout::laWebSiteAddressMouseLeave() { SetLinkColour(LinkColour(palette(), false)); }

void TfmAbout::SetLinkColour(const QColor& colour) {
  QPalette palette = laWebSiteAddress->palette();
  palette.setColor(QPalette::WindowText, colour);
  laWebSiteAddress->setPalette(palette);
}
