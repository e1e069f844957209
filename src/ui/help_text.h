#pragma once
// The built-in help shown by the "Help" button and after the usage message of an empty
// command line.
#include <string>

namespace kelmora::ui {

// The whole help in English (english true) or Italian, as Windows-1252 text whose lines
// end in CR LF ("\r\n"); ToQString shows it with ordinary line breaks. The first line
// tells how to print it; then come the sections USE, INIZIALIZATION, TABLE DEFINITION,
// TABLES CREATION AND REORGANIZATION, UPDATE OF A TABLE DEFINITION, KEYBOARD USE and
// EXCEL AND WORD MACRO (Italian: UTILIZZO, INIZIALIZZAZIONE, DEFINIZIONE DELLE TABELLE,
// CREAZIONE/RIORGANIZZAZIONE DELLE TABELLE, MODIFICA DELLA DEFINIZIONE DI UNA TABELLA,
// UTILIZZO DEI TASTI, MACRO EXCEL E WORD), each heading on a line of its own after a
// blank line. The caller chooses the language: English when Language is "E".
std::string HelpText(bool english);

}  // namespace kelmora::ui
