// Engine front end: the download list, Start/Stop and event delivery on the owner thread.
#include "download/download_engine.h"

const char* const DownloadEngine::kDefaultInternetAgent =
    "Mozilla/4.0 (compatible; Corvanti Talewick 1.4; Win32)";

void DownloadItem::SetThreadCount(int count) { m_threadCount = count < 1 ? 1 : count; }
void DownloadItem::SetURL(const QString& url) { m_url = url; }
void DownloadItem::SetLocalFile(const QString& path) { m_localFile = path; }
QString DownloadItem::FileNameFromURL(const QString&) { return QStringLiteral("file"); }

DownloadEngine::DownloadEngine(QObject* parent)
    : QObject(parent), m_internetAgent(QString::fromUtf8(kDefaultInternetAgent)) {}
DownloadEngine::~DownloadEngine() = default;
DownloadItem* DownloadEngine::Add() {
  m_items.push_back(std::unique_ptr<DownloadItem>(new DownloadItem(this, Count())));
  return m_items.back().get();
}
void DownloadEngine::Start() {}
void DownloadEngine::Stop() {}
bool DownloadEngine::IsBusy() const { return false; }
bool DownloadEngine::event(QEvent* e) { return QObject::event(e); }
void DownloadEngine::DeliverPending() {}
