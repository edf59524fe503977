# Copies the document fonts of the PDF typesetter from the system's Debian font packages into
# <data>/assets/fonts/ (run with -DDEST=<folder>). A missing font is reported, not fatal: the
# typesetter then falls back to the faces it has.
set(PDF_FONTS
  "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc|wqy-microhei.ttc"
  "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf|DejaVuSans.ttf"
  "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf|Symbola.ttf")
file(MAKE_DIRECTORY "${DEST}")
foreach(entry IN LISTS PDF_FONTS)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 source)
  list(GET parts 1 name)
  if(EXISTS "${source}")
    file(COPY_FILE "${source}" "${DEST}/${name}" ONLY_IF_DIFFERENT)
  else()
    message(WARNING "PDF font missing: ${source} (install scripts/install-deps)")
  endif()
endforeach()
