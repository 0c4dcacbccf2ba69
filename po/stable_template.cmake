# cmake -DTEMPLATE=FILE -P stable_template.cmake: takes the date of its making out of the template
# that xgettext wrote, so that the same sources make the same template, and the catalogues that
# msgmerge brings up to date with it change only where the messages do.
file(READ ${TEMPLATE} text)
string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\"\n" "" text "${text}")
file(WRITE ${TEMPLATE} "${text}")
