// The server-failure notifications, in French whatever the language.
export const NOT_FOUND_MESSAGE = "La ressource demandée n'a pas été trouvée sur le serveur.";
export const SERVER_ERROR_MESSAGE =
  "Une erreur s'est produite sur le serveur. Veuillez réesayer ultérieurement.";
