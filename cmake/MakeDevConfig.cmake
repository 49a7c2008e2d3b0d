# Writes the build configuration of the end-to-end application: the
# development service on 127.0.0.1:PORT with its CA, and its update feed,
# trusted through the service's signing key (made in DATA when missing).
#
#   cmake -DTOOL=dev-service -DDATA=dir -DPORT=n -DTEMPLATE=BuildConfig.h.in
#         -DOUTPUT=BuildConfig.h -DDB_KEY=key -DWEATHER=url -DMAX_DOWNLOAD=bytes
#         -DMAX_UNPACK=bytes
#         -P MakeDevConfig.cmake
execute_process(COMMAND ${TOOL} update-key --data ${DATA}
  OUTPUT_VARIABLE key RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
if(failed OR NOT key MATCHES "^[0-9A-F]+$")
  message(FATAL_ERROR "dev-service update-key failed: ${key}")
endif()
set(KELVORA_SERVICE_URL "https://127.0.0.1:${PORT}")
set(KELVORA_CA_BUNDLE "${DATA}/ca.pem")
set(KELVORA_WEATHER_URL "${WEATHER}")
set(KELVORA_DB_KEY "${DB_KEY}")
set(KELVORA_UPDATE_URL "https://127.0.0.1:${PORT}/update/desktop/UpdateInformation.json")
set(KELVORA_UPDATE_PUBLIC_KEY "${key}")
set(KELVORA_UPDATE_MAX_DOWNLOAD "${MAX_DOWNLOAD}")
set(KELVORA_UPDATE_MAX_UNPACK "${MAX_UNPACK}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
