/*
 * Builds the built-in help as one string in English or Italian. Each language has a short first
 * line and a body kept as a UTF-8 raw string literal. Assemble joins the two, drops the trailing
 * line ends, puts a CR before every LF, and hands the result to Utf8ToCp1252. HelpText only picks
 * the pair for the language. No state is shared, and every call assembles the text again.
 */
#include "ui/help_text.h"

#include <string_view>

#include "common/text.h"

namespace kelmora::ui {
namespace {

// The texts are written here in UTF-8, one help line per source line; HelpText turns the
// line ends into CR LF and the characters into Windows-1252.

constexpr std::string_view kEnglishFirstLine = "(Right click for printing.) ";

// Each source line of the literal becomes one help line exactly as written, leading spaces
// included, so the indents and the dotted keyboard columns line up only as they are typed here.
// The HELP delimiter lets the text hold quotes and parentheses without escapes, as in the
// character list of rule 8, because only the sequence close-parenthesis, HELP, quote ends the
// literal. The literal opens with a newline straight after the delimiter, which ends the first
// line.
constexpr std::string_view kEnglish = R"HELP(

USE
Kelmora stores and updates data in tables, each kept in its own files inside one data
folder: the rows of the table xxxx are the fixed-length lines of the file xxxx_Data.txt,
its key is in xxxx_Key.txt and its indexes in xxxx_Index01.txt ... xxxx_Index10.txt.
On the page of a table you read the rows in key or index order (first, last, next,
previous, or by a typed value), insert, update and delete rows; a deleted row can be
restored until the table is reorganized.
Besides:
 - interface with Excel and Word: export of a table to a workbook (.xlsx) and import of
   rows from a workbook; export of a 'Text' field to a document (.docx) and import of a
   text document into the field; macros run by LibreOffice on the exported files; export
   to text files with delimiters or in print format;
 - indexing of external files: a text file of fixed-length records with a known record
   layout (written, for example, by another program), copied into the folder as
   xxxx_Data.txt, gets its key and index files without being typed again;
 - join of two tables into a new table; rename, copy and delete of tables;
 - shared use: several users can work on the same folder on a network share; while one
   of them writes a table, the others are refused ("Table in use. Try later.");
 - access control: a numeric reading password and a numeric writing password for each
   table;
 - encryption of a table with a numeric crypto key.

INIZIALIZATION
Start the program with the full path of the data folder as its only parameter, e.g.:
   kelmora /home/anna/MyTables
A relative path starts from the current folder. The first time the folder must be
empty: the program creates in it the table TableDefinition, the catalogue that holds the
definitions of all the tables and the macros, and the folders temp/ (previous versions
of rewritten data files) and PersData/ (export files; for a folder on a network file
system the export folder is Kelmora.Data/ in your home folder).
The messages are in English when the path has no suffix or is followed by "|E"; any
other suffix, e.g. "|I", gives Italian. Quote the parameter because of the "|":
   kelmora '/home/anna/MyTables|E'
   kelmora '/home/anna/MyTables|I'
Started without a parameter, the program shows how to start it and this help.

TABLE DEFINITION
A table is defined by a row of the table TableDefinition: the field 'Name' holds the
table name, the field 'Definition' one statement per column, in row order, e.g.:
   FirstName    As String*20    UseAs Key Unique
   LastName     As String*20
   BirthDay     As Date
   Age          As Num*3        UseAs Index
   Curriculum   As Text*1000
Statements:   name As String*n | Text*n | Num*n | Date
                   [UseAs Key Unique | UseAs Key NotUnique | UseAs Index]
              SkipLine
The button 'Column definition' of the TableDefinition page writes the statements one
column at a time. Rules:
 1) One column, and only one, must be the key ("UseAs Key"): a "Unique" key refuses
    duplicate values, a "NotUnique" key allows them. The caption of a Unique key is
    shown in blue, the caption of a NotUnique key in yellow.
 2) At most 10 columns can be indexes ("UseAs Index"); an index allows duplicate values
    and its caption is shown in yellow when it is selected for reading.
 3) Num*n: numbers of the size of a double (about 15 significant digits); n counts the
    digits, the sign and the decimal separator, which may be a comma or a point.
 4) Date: stored as yyyymmdd (8 characters); type it as yyyy-mm-dd, yyyy/mm/dd or
    d/m/yyyy.
 5) String*n: a text of n characters. Text*n: a long text, edited in an enlarged field;
    a 'Text' column cannot be key or index.
 6) SkipLine, only as the last column, ends every row with 2 characters (CR LF), so the
    data file can be read as lines of text; it is not allowed with 'Text' columns.
 7) Blank lines are ignored; an apostrophe (') starts a comment, on a line of its own or
    after a complete statement.
 8) Column names: at most 20 characters, no blanks, none of the characters
    . , ! @ & $ # ^ / \ : * ? < > | + - ( ) " and no keyword (As, String, Num, ...).
 9) There is no limit on the number of columns; only the length of the field
    'Definition' of TableDefinition limits the text of a definition.
10) A column name may carry a spreadsheet formula after "=", e.g. Total=(c-d)/e*0.1:
    the letters are the columns of the exported sheet (with all the columns exported,
    the letters shown in parentheses after the captions); the formula is evaluated in
    the workbook after the Excel export, and the field cannot be typed. The whole name,
    formula included, counts in the 20 characters.

TABLES CREATION AND REORGANIZATION
On the TableDefinition page, with the definition row of the table displayed and saved
('Insert' or 'Update'), click 'Table creation/reorganization'. The same command:
 - creates a new table: empty data, key and index files, and a new page;
 - indexes an external table: when xxxx_Data.txt was copied into the folder without its
   key file, its rows are checked against the definition, normalized to fixed-length
   lines if you agree, and the key and index files are built;
 - reorganizes an existing table: the key and index files are built again and the
   deleted rows are removed for good (they can no longer be restored);
 - encrypts or decrypts the table when you ask so; for an encrypted external file you
   are asked for the crypto key it was written with.
The previous version of a rewritten data file is kept in the folder temp/.

UPDATE OF A TABLE DEFINITION
Change the 'Definition' of an existing table on the TableDefinition page and click
'Update'. A change of the key or of the indexes (UseAs), of the format of a column (type
or length) or of the columns (added or removed) causes, after your confirmation, a
physical reorganization of the table: the data file is rewritten when the row layout
changes, and the key and index files of the changed columns are built again.
In the reorganization the columns are matched by name: a column whose name was changed
counts as a new column and is cleared (its old values are lost).
A type can change only from Num to String or Text and from String to Text. For
TableDefinition itself only the length of 'Definition' can be changed.

KEYBOARD USE
(on the pages)
 Click on a page tab ............ show that table
 DoubleClick on a page .......... clear the fields for a new row
 Shift+Click .................... show the crypto key of the table
 Alt+Click on another tab ....... read the table of that tab with the value shown in the
                                  key/index column selected on the first page (the
                                  column must exist in both tables)
 Ctrl+Click on another tab ...... join the first table with the second on the key/index
                                  column selected on the first page (new table J_...)
 Ctrl+Alt+Click ................. switch the arrangement of the page tabs
 RightClick on a damaged page ... menu: delete the table, rename it or create its
                                  TableDefinition row again; when TableDefinition is
                                  missing, create it again
 '---->' / '<----' .............. next / previous screen of fields (tables of more than
                                  33 columns)
(on 'Delete' button)
 Ctrl+Click ..................... list of the deleted rows: double click the row to
                                  restore, then click 'Insert' on the table page
(on 'Text' field)
 Click or F2 .................... enlarge the field (then it can be typed)
 Ctrl+Click or Ctrl+F2 .......... maximize the field
 RightClick or Esc .............. reduce the field (then Tab moves to the next field)
 Typing ......................... enlarges the field reached with Tab and writes in it
 Ctrl+f ......................... find the selected text (again: the next occurrence)
 Ctrl+s ......................... select all the text
 Ctrl+e ......................... export the text to Word (.docx)
 Ctrl+i ......................... import the text of a document
 Ctrl+q ......................... replace the symbolic variables &&ColumnName with the
                                  values of those fields on the page
(on not 'Text' field)
 Ctrl+Click ..................... list of the values of the column (click one to copy
                                  it into the field; <Exit> closes the list)
 Ctrl+Click on 'Definition' ..... enlarge the field 'Definition' of TableDefinition
 RightClick ..................... reduce an enlarged field
 Typing a value longer than the field enlarges it; the mouse over a long value shows it
 whole. The message line shows the column, its type and length and the number of
 characters typed; a wrong date or number is shown in red.

EXCEL AND WORD MACRO
A macro runs automatically on the exported file after an export: to Excel (a table,
'Export' button) or to Word (a 'Text' field, Ctrl+e). A table can have any number of
macros. Each macro is a row of TableDefinition: its 'Name' is TableName!MXxxx for an
Excel macro or TableName!MWxxx for a Word macro (xxx: letters and digits of your
choice); its 'Definition' holds the macro, one procedure in LibreOffice Basic from
"Sub name" to "End Sub", in which ThisComponent is the exported document. Example:
   Name:        Persons!MXbold
   Definition:  Sub BoldHeader
                  Dim sheet As Object
                  sheet = ThisComponent.Sheets.getByIndex(0)
                  sheet.getCellRangeByName("A1:Z1").CharWeight = 150
                End Sub
At the export the macros of the table are listed: choose one, or '<No Macro>' to export
without macro; '<Exit>' cancels the export. The macro runs in LibreOffice in the
background and the file is saved in the export folder. A macro that fails or does not
end in time is stopped and reported.
)HELP";

// Joined in front of kItalian in the same way as the English first line. Its trailing blank stays
// at the end of the first help line, because Assemble trims only line ends.
constexpr std::string_view kItalianFirstLine = "(Per stampare cliccare con il tasto destro.) ";

// Same layout as kEnglish: it opens with a newline and then a blank line, and ends with one
// newline before the delimiter, which Assemble removes. The accented letters are multi-byte UTF-8
// sequences in the source. They become single characters only in Utf8ToCp1252, after the CR
// insertion, so the byte counts seen in Assemble are larger than the final text.
constexpr std::string_view kItalian = R"HELP(

UTILIZZO
Kelmora memorizza e aggiorna dati in tabelle, ognuna conservata nei propri file dentro
una cartella dati: le righe della tabella xxxx sono le righe a lunghezza fissa del file
xxxx_Data.txt, la chiave è in xxxx_Key.txt e gli indici in xxxx_Index01.txt ...
xxxx_Index10.txt.
Sulla pagina di una tabella si leggono le righe nell'ordine della chiave o di un indice
(prima, ultima, successiva, precedente o con un valore digitato), si inseriscono,
modificano ed eliminano righe; una riga eliminata può essere recuperata finché la
tabella non viene riorganizzata.
Inoltre:
 - interfaccia con Excel e Word: esportazione di una tabella in una cartella di lavoro
   (.xlsx) e importazione di righe da una cartella di lavoro; esportazione di un campo
   'Text' in un documento (.docx) e importazione di un documento di testo nel campo;
   macro eseguite da LibreOffice sui file esportati; esportazione in file di testo con
   delimitatori o in formato di stampa;
 - indicizzazione di file esterni: un file di testo a record di lunghezza fissa con un
   tracciato record noto (scritto, per esempio, da un altro programma), copiato nella
   cartella come xxxx_Data.txt, ottiene i propri file chiave e indice senza essere
   digitato di nuovo;
 - join di due tabelle in una nuova tabella; rinomina, copia ed eliminazione di tabelle;
 - uso condiviso: più utenti possono lavorare sulla stessa cartella in una condivisione
   di rete; mentre uno di loro scrive una tabella, gli altri vengono respinti ("Tabella
   in uso. Riprovare più tardi.");
 - controllo degli accessi: una password numerica di lettura e una password numerica di
   scrittura per ogni tabella;
 - crittografia di una tabella con una chiave di crittografia numerica.

INIZIALIZZAZIONE
Avviare il programma con il percorso completo della cartella dati come unico parametro,
es.:
   kelmora /home/anna/MieTabelle
Un percorso relativo parte dalla cartella corrente. La prima volta la cartella deve
essere vuota: il programma vi crea la tabella TableDefinition, il catalogo che contiene
le definizioni di tutte le tabelle e le macro, e le cartelle temp/ (versioni precedenti
dei file dati riscritti) e PersData/ (file esportati; per una cartella su un file system
di rete la cartella di esportazione è Kelmora.Data/ nella propria cartella home).
I messaggi sono in inglese quando il percorso non ha suffisso o è seguito da "|E";
qualunque altro suffisso, es. "|I", dà l'italiano. Racchiudere il parametro tra apici a
causa del "|":
   kelmora '/home/anna/MieTabelle|I'
   kelmora '/home/anna/MieTabelle|E'
Avviato senza parametro, il programma spiega come avviarlo e mostra questo help.

DEFINIZIONE DELLE TABELLE
Una tabella è definita da una riga della tabella TableDefinition: il campo 'Name'
contiene il nome della tabella, il campo 'Definition' un'istruzione per ogni colonna,
nell'ordine della riga, es.:
   FirstName    As String*20    UseAs Key Unique
   LastName     As String*20
   BirthDay     As Date
   Age          As Num*3        UseAs Index
   Curriculum   As Text*1000
Istruzioni:   nome As String*n | Text*n | Num*n | Date
                   [UseAs Key Unique | UseAs Key NotUnique | UseAs Index]
              SkipLine
Il pulsante 'Definizione colonna' della pagina TableDefinition scrive le istruzioni una
colonna alla volta. Regole:
 1) Una colonna, e una sola, deve essere la chiave ("UseAs Key"): una chiave "Unique"
    rifiuta i valori doppi, una chiave "NotUnique" li ammette. L'etichetta di una chiave
    Unique è mostrata in blu, quella di una chiave NotUnique in giallo.
 2) Al massimo 10 colonne possono essere indici ("UseAs Index"); un indice ammette
    valori doppi e la sua etichetta è mostrata in giallo quando è scelto per la lettura.
 3) Num*n: numeri della grandezza di un double (circa 15 cifre significative); n conta
    le cifre, il segno e il separatore decimale, che può essere la virgola o il punto.
 4) Date: memorizzata come aaaammgg (8 caratteri); si digita come aaaa-mm-gg, aaaa/mm/gg
    o g/m/aaaa.
 5) String*n: un testo di n caratteri. Text*n: un testo lungo, modificato in un campo
    ingrandito; una colonna 'Text' non può essere chiave o indice.
 6) SkipLine, solo come ultima colonna, termina ogni riga con 2 caratteri (CR LF), così
    il file dati si può leggere come righe di testo; non è ammessa con colonne 'Text'.
 7) Le righe vuote sono ignorate; un apice (') inizia un commento, su una riga a sé o
    dopo un'istruzione completa.
 8) Nomi delle colonne: al massimo 20 caratteri, senza spazi, senza i caratteri
    . , ! @ & $ # ^ / \ : * ? < > | + - ( ) " e diversi dalle parole chiave (As, ...).
 9) Il numero delle colonne non ha limiti; solo la lunghezza del campo 'Definition' di
    TableDefinition limita il testo di una definizione.
10) Il nome di una colonna può contenere una formula del foglio di calcolo dopo "=", es.
    Total=(c-d)/e*0.1: le lettere sono le colonne del foglio esportato (esportando tutte
    le colonne, le lettere mostrate tra parentesi dopo le etichette); la formula viene
    calcolata nella cartella di lavoro dopo l'esportazione in Excel e il campo non si può
    digitare. L'intero nome, formula compresa, conta nei 20 caratteri.

CREAZIONE/RIORGANIZZAZIONE DELLE TABELLE
Sulla pagina TableDefinition, con la riga di definizione della tabella mostrata e salvata
('Inserisci' o 'Modifica'), cliccare 'Creazione/Riorganizzazione tabella'. Lo stesso
comando:
 - crea una nuova tabella: file dati, chiave e indici vuoti, e una nuova pagina;
 - indicizza una tabella esterna: quando xxxx_Data.txt è stato copiato nella cartella
   senza il suo file chiave, le righe sono controllate rispetto alla definizione,
   normalizzate a righe di lunghezza fissa se si è d'accordo, e vengono creati i file
   chiave e indice;
 - riorganizza una tabella esistente: i file chiave e indice sono ricreati e le righe
   eliminate vengono rimosse definitivamente (non si possono più recuperare);
 - cripta o decripta la tabella quando lo si chiede; per un file esterno criptato viene
   chiesta la chiave di crittografia con cui è stato scritto.
La versione precedente di un file dati riscritto viene conservata nella cartella temp/.

MODIFICA DELLA DEFINIZIONE DI UNA TABELLA
Cambiare la 'Definition' di una tabella esistente sulla pagina TableDefinition e cliccare
'Modifica'. Un cambiamento della chiave o degli indici (UseAs), del formato di una
colonna (tipo o lunghezza) o delle colonne (aggiunte o tolte) provoca, dopo la conferma,
una riorganizzazione fisica della tabella: il file dati viene riscritto quando cambia il
tracciato della riga, e i file chiave e indice delle colonne cambiate vengono ricreati.
Nella riorganizzazione le colonne sono abbinate per nome: una colonna il cui nome è stato
cambiato conta come una colonna nuova e viene azzerata (i vecchi valori sono persi).
Un tipo può cambiare solo da Num a String o Text e da String a Text. Per la stessa
TableDefinition si può cambiare solo la lunghezza di 'Definition'.

UTILIZZO DEI TASTI
(sulle pagine)
 Click sulla linguetta .......... mostra quella tabella
 DoppioClick sulla pagina ....... azzera i campi per una nuova riga
 Shift+Click .................... mostra la chiave di crittografia della tabella
 Alt+Click su altra linguetta ... legge la tabella di quella linguetta con il valore
                                  mostrato nella colonna chiave/indice scelta sulla
                                  prima pagina (la colonna deve esistere in entrambe)
 Ctrl+Click su altra linguetta .. join della prima tabella con la seconda sulla colonna
                                  chiave/indice scelta sulla prima pagina (nuova
                                  tabella J_...)
 Ctrl+Alt+Click ................. cambia la disposizione delle linguette
 ClickDestro (pagina danneggiata) menu: elimina la tabella, la rinomina o ricrea la sua
                                  riga di TableDefinition; se manca TableDefinition,
                                  la ricrea
 '---->' / '<----' .............. schermata di campi successiva / precedente (tabelle
                                  con più di 33 colonne)
(sul pulsante 'Elimina')
 Ctrl+Click ..................... lista delle righe eliminate: doppio click sulla riga
                                  da recuperare, poi 'Inserisci' sulla pagina della
                                  tabella
(sui campi 'Text')
 Click o F2 ..................... ingrandisce il campo (che diventa modificabile)
 Ctrl+Click o Ctrl+F2 ........... massimizza il campo
 ClickDestro o Esc .............. riduce il campo (poi Tab passa al campo successivo)
 Digitare ....................... ingrandisce il campo raggiunto con Tab e vi scrive
 Ctrl+f ......................... cerca il testo selezionato (di nuovo: l'occorrenza
                                  successiva)
 Ctrl+s ......................... seleziona tutto il testo
 Ctrl+e ......................... esporta il testo in Word (.docx)
 Ctrl+i ......................... importa il testo di un documento
 Ctrl+q ......................... sostituisce le variabili simboliche &&NomeColonna con
                                  i valori di quei campi sulla pagina
(sui campi non 'Text')
 Ctrl+Click ..................... lista dei valori della colonna (un click copia il
                                  valore nel campo; <Exit> chiude la lista)
 Ctrl+Click su 'Definition' ..... ingrandisce il campo 'Definition' di TableDefinition
 ClickDestro .................... riduce un campo ingrandito
 Digitando un valore più lungo del campo, il campo si ingrandisce; il mouse sopra un
 valore lungo lo mostra per intero. La riga dei messaggi mostra la colonna, il suo tipo,
 la lunghezza e il numero di caratteri digitati; una data o un numero errati sono
 mostrati in rosso.

MACRO EXCEL E WORD
Una macro viene eseguita automaticamente sul file esportato dopo un'esportazione: in
Excel (una tabella, pulsante 'Esporta Dati') o in Word (un campo 'Text', Ctrl+e). Una
tabella può avere un numero qualunque di macro. Ogni macro è una riga di TableDefinition:
il suo 'Name' è NomeTabella!MXxxx per una macro di Excel o NomeTabella!MWxxx per una
macro di Word (xxx: lettere e cifre a scelta); la sua 'Definition' contiene la macro,
una procedura in LibreOffice Basic da "Sub nome" a "End Sub", in cui ThisComponent è il
documento esportato. Esempio:
   Name:        Persone!MXgrassetto
   Definition:  Sub IntestazioneGrassetto
                  Dim foglio As Object
                  foglio = ThisComponent.Sheets.getByIndex(0)
                  foglio.getCellRangeByName("A1:Z1").CharWeight = 150
                End Sub
All'esportazione vengono elencate le macro della tabella: sceglierne una, oppure
'<No Macro>' per esportare senza macro; '<Exit>' annulla l'esportazione. La macro viene
eseguita da LibreOffice in background e il file viene salvato nella cartella di
esportazione. Una macro che fallisce o non termina in tempo viene interrotta e segnalata.
)HELP";

// Gets the final text in three passes over plain bytes: it concatenates, trims the trailing LFs,
// and doubles each LF into CR LF. Only then does it convert the encoding. Scanning bytes is enough
// for UTF-8 input, because the LF byte never occurs inside a multi-byte sequence, so the accented
// Italian letters pass through untouched.
std::string Assemble(std::string_view firstLine, std::string_view body) {
  // The first line has no line end of its own. Without the body's leading newline, "(Right click
  // for printing.) " and the body's first text would run together on one line.
  std::string utf8(firstLine);
  utf8 += body;  // body starts with the line end of the first line and a blank line
  while (!utf8.empty() && utf8.back() == '\n') utf8.pop_back();
  std::string out;
  // One spare byte per 40 input bytes is reserved for the CRs. The help lines run to about 90
  // characters, so the reserve is more than enough and the loop does not reallocate. Shorter lines
  // would only cost a reallocation, not change the result.
  out.reserve(utf8.size() + utf8.size() / 40);
  // Worked case: "a\nb" becomes "a\r\nb". The CR is appended before the LF itself, so each line
  // end ends up as CR LF in that order.
  for (char c : utf8) {
    if (c == '\n') out += '\r';
    out += c;
  }
  // The conversion runs on the CR LF text, and CR and LF are single bytes in both encodings, so
  // the line ends come out unchanged.
  return Utf8ToCp1252(out);
}

}  // namespace

// true gives the English pair and false the Italian one. The caller decides which language the
// session uses.
std::string HelpText(bool english) {
  return english ? Assemble(kEnglishFirstLine, kEnglish) : Assemble(kItalianFirstLine, kItalian);
}

}  // namespace kelmora::ui
