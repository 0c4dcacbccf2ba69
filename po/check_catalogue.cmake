# cmake -DMSGCMP=PROGRAM -DCATALOGUE=LANGUAGE.po -DTEMPLATE=FILE -P check_catalogue.cmake: fails
# when a message of the template has no translation in the catalogue, an empty one or a fuzzy
# one, after msgcmp has named each.
execute_process(COMMAND ${MSGCMP} ${CATALOGUE} ${TEMPLATE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${CATALOGUE} lacks the translation of the messages named above. "
                      "cmake --build BUILD --target update-po brings new messages into it; "
                      "translate them there and take off the fuzzy marks of those reviewed.")
endif()
