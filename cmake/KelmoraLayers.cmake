# The layers of Kelmora and which folders each folder may include. This is the one place
# the map lives: the build links the libraries by it and the include check (a test) holds
# every file of src/, app/ and bench/ to it. docs/architecture.md shows the same map.

# The core, lowest first. Each layer is one static library, kelmora_<layer>, that links
# the layers below it.
set(KELMORA_CORE_LAYERS
  common platform definitions storage catalog maintenance protection startup exchange join
  commands)

# KELMORA_MAY_USE_<folder>: the folders whose headers the files of <folder> may include
# (their own folder's always). Every core layer may use the layers below it.
set(KELMORA_MAY_USE_common "")
set(KELMORA_MAY_USE_platform common)
set(KELMORA_MAY_USE_definitions common platform)
set(KELMORA_MAY_USE_storage common platform definitions)
set(KELMORA_MAY_USE_catalog common platform definitions storage)
set(KELMORA_MAY_USE_maintenance common platform definitions storage catalog)
set(KELMORA_MAY_USE_protection common platform definitions storage catalog maintenance)
set(KELMORA_MAY_USE_startup
  common platform definitions storage catalog maintenance protection)
set(KELMORA_MAY_USE_exchange
  common platform definitions storage catalog maintenance protection startup)
set(KELMORA_MAY_USE_join
  common platform definitions storage catalog maintenance protection startup exchange)
set(KELMORA_MAY_USE_commands
  common platform definitions storage catalog maintenance protection startup exchange join)
# The window: the only folder that includes Qt.
set(KELMORA_MAY_USE_ui ${KELMORA_CORE_LAYERS})
# The two programs and the benchmarks.
set(KELMORA_MAY_USE_app/kelmora ${KELMORA_CORE_LAYERS} ui)
set(KELMORA_MAY_USE_app/kelmora-cli ${KELMORA_CORE_LAYERS})

# KELMORA_MAY_NOT_INCLUDE_<folder>: headers (or whole folders, ending with "/") of the
# layers a folder may use that it must still leave alone. The window and the command line
# are front ends: every user command runs in the command layer, so they never reach the
# row writes, the reads, the iterator, sorted reading, the integrity check, the catalogue
# rows, maintenance, protection, the exchange or the join themselves.
set(KELMORA_FRONT_END_HIDDEN
  storage/row_write.h storage/table_cursor.h storage/table_iterator.h storage/sorted_reading.h
  storage/rows_at.h
  storage/integrity_check.h catalog/definition_rows.h maintenance/ protection/ exchange/ join/)
set(KELMORA_MAY_NOT_INCLUDE_ui ${KELMORA_FRONT_END_HIDDEN})
set(KELMORA_MAY_NOT_INCLUDE_app/kelmora ${KELMORA_FRONT_END_HIDDEN})
set(KELMORA_MAY_NOT_INCLUDE_app/kelmora-cli ${KELMORA_FRONT_END_HIDDEN})
set(KELMORA_MAY_USE_bench ${KELMORA_CORE_LAYERS})

# Folders whose files may include Qt headers.
set(KELMORA_QT_FOLDERS ui)

# Every folder the map speaks of, as the check finds the folder of a file.
set(KELMORA_CHECKED_FOLDERS ${KELMORA_CORE_LAYERS} ui app/kelmora app/kelmora-cli bench)
