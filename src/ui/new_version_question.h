// The question the update check asks when the maker's site offers a newer release, and the
// opening of the program's download page on Yes. User-interface thread only.
#pragma once

class QWidget;

// Shows the modal question owned by owner; Yes opens the program page's "#downloads" section in
// the default web browser (outcome not examined), No does nothing.
void ShowNewVersionQuestion(QWidget* owner);
