<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>CommunityPanel</name>
    <message>
        <source>Community</source>
        <translation>Community</translation>
    </message>
    <message>
        <source>Benutzername</source>
        <translation>Nome utente</translation>
    </message>
    <message>
        <source>Passwort</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Anmelden</source>
        <translation>Accedi</translation>
    </message>
    <message>
        <source>Bitte warten ...</source>
        <translation>Attendere prego ...</translation>
    </message>
    <message>
        <source>Angemeldet als %1</source>
        <translation>Accesso effettuato come %1</translation>
    </message>
    <message numerus="yes">
        <source>%n Tour(en) hochladen</source>
        <translation>
            <numerusform>Carica %n traccia</numerusform>
            <numerusform>Carica %n tracce</numerusform>
        </translation>
    </message>
    <message>
        <source>Abgleichen</source>
        <translation>Sincronizza</translation>
    </message>
    <message>
        <source>Abmelden</source>
        <translation>Esci</translation>
    </message>
    <message>
        <source>Live-Tracking</source>
        <translation>Tracciamento live</translation>
    </message>
    <message>
        <source>%1 lädt Sie in die Gruppe „%2“ ein</source>
        <translation>Invito di %1 nel gruppo «%2»</translation>
    </message>
    <message>
        <source>Annehmen</source>
        <translation>Accetta</translation>
    </message>
    <message>
        <source>Ablehnen</source>
        <translation>Rifiuta</translation>
    </message>
    <message>
        <source>Name der Gruppe</source>
        <translation>Nome del gruppo</translation>
    </message>
    <message>
        <source>Gruppe anlegen</source>
        <translation>Crea gruppo</translation>
    </message>
    <message>
        <source>Gruppe: %1</source>
        <translation>Gruppo: %1</translation>
    </message>
    <message>
        <source>%1 (eingeladen)</source>
        <translation>%1 (invitato)</translation>
    </message>
    <message>
        <source>Mitglied einladen</source>
        <translation>Invita un membro</translation>
    </message>
    <message>
        <source>Einladen</source>
        <translation>Invita</translation>
    </message>
    <message>
        <source>Sitzung beenden</source>
        <translation>Termina sessione</translation>
    </message>
</context>
<context>
    <name>DatasetErrorPage</name>
    <message>
        <source>Die Karte konnte nicht geöffnet werden</source>
        <translation>Impossibile aprire la mappa</translation>
    </message>
    <message>
        <source>Die Daten der Karte sind unvollständig oder beschädigt. Bitte starten Sie die Karte erneut aus dem Webbrowser.</source>
        <translation>I dati della mappa sono incompleti o danneggiati. Avviare di nuovo la mappa dal browser web.</translation>
    </message>
</context>
<context>
    <name>DefaultUI</name>
    <message>
        <source>Suche</source>
        <translation>Cerca</translation>
    </message>
    <message>
        <source>Regionen</source>
        <translation>Regioni</translation>
    </message>
    <message>
        <source>Ebenen</source>
        <translation>Livelli</translation>
    </message>
    <message>
        <source>Touren</source>
        <translation>Tracce</translation>
    </message>
    <message>
        <source>Community</source>
        <translation>Community</translation>
    </message>
    <message>
        <source>Einstellungen</source>
        <translation>Impostazioni</translation>
    </message>
    <message>
        <source>Bildschirmfoto</source>
        <translation>Schermata</translation>
    </message>
    <message>
        <source>Sichtlinie</source>
        <translation>Linea di vista</translation>
    </message>
    <message>
        <source>Kamerafahrt</source>
        <translation>Volo della telecamera</translation>
    </message>
    <message>
        <source>Routen</source>
        <translation>Percorsi</translation>
    </message>
    <message>
        <source>Partner</source>
        <translation>Partner</translation>
    </message>
</context>
<context>
    <name>ErrorPage</name>
    <message>
        <source>Ein Fehler ist aufgetreten</source>
        <translation>Si è verificato un errore</translation>
    </message>
</context>
<context>
    <name>FollowPanel</name>
    <message>
        <source>Kamerafahrt</source>
        <translation>Volo della telecamera</translation>
    </message>
    <message>
        <source>Noch keine Touren: laden Sie eine unter „Touren“.</source>
        <translation>Ancora nessuna traccia: caricane una in “Tracce”.</translation>
    </message>
    <message>
        <source>Anhalten</source>
        <translation>Ferma</translation>
    </message>
    <message>
        <source>Abfahren</source>
        <translation>Avvia</translation>
    </message>
</context>
<context>
    <name>GlobalSettings</name>
    <message>
        <source>Einstellungen</source>
        <translation>Impostazioni</translation>
    </message>
</context>
<context>
    <name>HeightProfileView</name>
    <message>
        <source>%1 m</source>
        <translation>%1 m</translation>
    </message>
</context>
<context>
    <name>KorvaneViewer</name>
    <message>
        <source>Bereite das Anzeigen der 3D-Karte vor...</source>
        <translation>Preparazione della mappa 3D...</translation>
    </message>
    <message>
        <source>Fast fertig</source>
        <translation>Quasi pronto</translation>
    </message>
</context>
<context>
    <name>LayerPanel</name>
    <message>
        <source>Ebenen</source>
        <translation>Livelli</translation>
    </message>
    <message>
        <source>Kategorien</source>
        <translation>Categorie</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Prüfe Anwendungsversion...</source>
        <translation>Verifica della versione dell&apos;applicazione...</translation>
    </message>
    <message>
        <source>Fehler beim Herunterladen des Updates</source>
        <translation>Errore durante il download dell&apos;aggiornamento</translation>
    </message>
    <message>
        <source>Installiere das Update...</source>
        <translation>Installazione dell&apos;aggiornamento...</translation>
    </message>
    <message>
        <source>Die Konfigurationsdatei %1 kann nicht gelesen werden.</source>
        <translation>Impossibile leggere il file di configurazione %1.</translation>
    </message>
    <message>
        <source>Die Konfigurationsdatei %1 gibt es nicht.</source>
        <translation>Il file di configurazione %1 non esiste.</translation>
    </message>
</context>
<context>
    <name>ManualUpdatePage</name>
    <message>
        <source>Eine neuere Version wird benötigt. Bitte laden Sie das Update herunter und installieren Sie es.</source>
        <translation>È necessaria una versione più recente. Scaricare l&apos;aggiornamento e installarlo.</translation>
    </message>
    <message>
        <source>Update herunterladen</source>
        <translation>Scarica l&apos;aggiornamento</translation>
    </message>
</context>
<context>
    <name>NetworkBadge</name>
    <message>
        <source>offline</source>
        <translation>offline</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>connessione</translation>
    </message>
    <message>
        <source>online</source>
        <translation>online</translation>
    </message>
    <message>
        <source>error</source>
        <translation>errore</translation>
    </message>
    <message>
        <source>inactive</source>
        <translation>inattivo</translation>
    </message>
</context>
<context>
    <name>NetworkSetupPage</name>
    <message>
        <source>Der Update-Server ist nicht erreichbar. Bitte prüfen Sie Ihre Internetverbindung und Ihre Proxy-Einstellungen.</source>
        <translation>Il server degli aggiornamenti non è raggiungibile. Controllare la connessione a Internet e le impostazioni del proxy.</translation>
    </message>
    <message>
        <source>Erneut versuchen</source>
        <translation>Riprova</translation>
    </message>
    <message>
        <source>Ohne Proxy verbinden</source>
        <translation>Connetti senza proxy</translation>
    </message>
    <message>
        <source>Proxy-Server</source>
        <translation>Server proxy</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Porta</translation>
    </message>
    <message>
        <source>Über Proxy verbinden</source>
        <translation>Connetti tramite proxy</translation>
    </message>
</context>
<context>
    <name>OverviewPage</name>
    <message>
        <source>Es wurde keine Karte zum Starten angegeben. Karten werden aus dem Webbrowser gestartet: Öffnen Sie dort die gewünschte Region und wählen Sie die 3D-Ansicht.</source>
        <translation>Non è stata indicata alcuna mappa da avviare. Le mappe si avviano dal browser web: aprire lì la regione desiderata e scegliere la vista 3D.</translation>
    </message>
    <message>
        <source>Eine Karte auf diesem Rechner öffnen Sie mit ihrer Konfigurationsdatei (.ini).</source>
        <translation>Per aprire una mappa su questo computer, aprire il suo file di configurazione (.ini).</translation>
    </message>
    <message>
        <source>Karte öffnen...</source>
        <translation>Apri una mappa...</translation>
    </message>
    <message>
        <source>Karte öffnen</source>
        <translation>Apri una mappa</translation>
    </message>
    <message>
        <source>Kartenkonfiguration (*.ini *.cfg)</source>
        <translation>Configurazione della mappa (*.ini *.cfg)</translation>
    </message>
    <message>
        <source>Alle Dateien (*)</source>
        <translation>Tutti i file (*)</translation>
    </message>
</context>
<context>
    <name>PartnerAccountPage</name>
    <message>
        <source>Angemeldet als %1</source>
        <translation>Connesso come %1</translation>
    </message>
    <message>
        <source>Abmelden</source>
        <translation>Esci</translation>
    </message>
    <message>
        <source>Benutzername</source>
        <translation>Nome utente</translation>
    </message>
    <message>
        <source>Passwort</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Anmelden</source>
        <translation>Accedi</translation>
    </message>
    <message>
        <source>Anmeldung läuft ...</source>
        <translation>Accesso in corso ...</translation>
    </message>
    <message>
        <source>Benutzername oder Passwort wurden nicht angenommen.</source>
        <translation>Nome utente o password non accettati.</translation>
    </message>
    <message>
        <source>Die Antwort der Anmeldung konnte nicht gelesen werden.</source>
        <translation>Impossibile leggere la risposta dell&apos;accesso.</translation>
    </message>
    <message>
        <source>Die Anmeldung ist nicht erreichbar. Sie wird in einer Minute wiederholt.</source>
        <translation>L&apos;accesso non è raggiungibile. Verrà ritentato tra un minuto.</translation>
    </message>
    <message>
        <source>Das Programm läuft offline: keine Anmeldung.</source>
        <translation>Il programma è offline: nessun accesso.</translation>
    </message>
    <message>
        <source>Die Anmeldung ist nicht möglich.</source>
        <translation>L&apos;accesso non è possibile.</translation>
    </message>
</context>
<context>
    <name>PartnerDiaryPage</name>
    <message>
        <source>%1 km</source>
        <translation>%1 km</translation>
    </message>
    <message>
        <source>%1 m</source>
        <translation>%1 m</translation>
    </message>
    <message>
        <source>Blaue Piste</source>
        <translation>Pista blu</translation>
    </message>
    <message>
        <source>Rote Piste</source>
        <translation>Pista rossa</translation>
    </message>
    <message>
        <source>Schwarze Piste</source>
        <translation>Pista nera</translation>
    </message>
    <message>
        <source>Skiroute</source>
        <translation>Itinerario sciistico</translation>
    </message>
    <message>
        <source>Pendelbahn</source>
        <translation>Funivia</translation>
    </message>
    <message>
        <source>Sessellift</source>
        <translation>Seggiovia</translation>
    </message>
    <message>
        <source>Standseilbahn</source>
        <translation>Funicolare</translation>
    </message>
    <message>
        <source>Schlepplift</source>
        <translation>Skilift</translation>
    </message>
    <message>
        <source>Gondel</source>
        <translation>Cabinovia</translation>
    </message>
    <message>
        <source>Gruppenumlaufbahn</source>
        <translation>Cabinovia a grappoli</translation>
    </message>
    <message>
        <source>Melden Sie sich unter „Konto“ an, um Ihr Tagebuch zu sehen.</source>
        <translation>Accedi in “Account” per vedere il tuo diario.</translation>
    </message>
    <message>
        <source>Das Tagebuch hat noch keine Skitage.</source>
        <translation>Il diario non ha ancora giornate di sci.</translation>
    </message>
    <message>
        <source>Alle Tage</source>
        <translation>Tutti i giorni</translation>
    </message>
    <message>
        <source>Durchschnitt</source>
        <translation>Media</translation>
    </message>
    <message>
        <source>%1 km/h</source>
        <translation>%1 km/h</translation>
    </message>
    <message>
        <source>Höchstgeschwindigkeit</source>
        <translation>Velocità massima</translation>
    </message>
    <message>
        <source>Höhenmeter auf / ab</source>
        <translation>Dislivello in salita / discesa</translation>
    </message>
    <message>
        <source>%1 m / %2 m</source>
        <translation>%1 m / %2 m</translation>
    </message>
    <message>
        <source>Pistenkilometer</source>
        <translation>Distanza sulle piste</translation>
    </message>
    <message>
        <source>Strecke auf / ab</source>
        <translation>Distanza in salita / discesa</translation>
    </message>
    <message>
        <source>Zeit auf der Piste</source>
        <translation>Tempo sulle piste</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>Lifte und Pisten</source>
        <translation>Impianti e piste</translation>
    </message>
    <message>
        <source>%1 – %2  %3</source>
        <translation>%1 – %2  %3</translation>
    </message>
</context>
<context>
    <name>PartnerFavoritesPage</name>
    <message>
        <source>Anfänger</source>
        <translation>Principiante</translation>
    </message>
    <message>
        <source>Fortgeschritten</source>
        <translation>Intermedio</translation>
    </message>
    <message>
        <source>Experte</source>
        <translation>Esperto</translation>
    </message>
    <message>
        <source>Route</source>
        <translation>Percorso</translation>
    </message>
    <message>
        <source>Themenroute</source>
        <translation>Percorso tematico</translation>
    </message>
    <message>
        <source>Ort</source>
        <translation>Luogo</translation>
    </message>
    <message>
        <source>wird entfernt</source>
        <translation>da rimuovere</translation>
    </message>
    <message>
        <source>neu</source>
        <translation>nuovo</translation>
    </message>
    <message>
        <source>neu, wird verworfen</source>
        <translation>nuovo, da scartare</translation>
    </message>
    <message>
        <source>Melden Sie sich unter „Konto“ an, um Ihre Favoriten zu sehen.</source>
        <translation>Accedi in “Account” per vedere i tuoi preferiti.</translation>
    </message>
    <message>
        <source>Auf der Karte gewählt: %1</source>
        <translation>Scelto sulla mappa: %1</translation>
    </message>
    <message>
        <source>Klicken Sie auf der Karte einen Ort an, um ihn hinzuzufügen.</source>
        <translation>Fai clic su un luogo della mappa per aggiungerlo.</translation>
    </message>
    <message>
        <source>Der Dienst hat die Änderungen nicht übernommen; sie bleiben zum erneuten Übernehmen erhalten.</source>
        <translation>Il servizio non ha accettato le modifiche; restano per essere applicate di nuovo.</translation>
    </message>
    <message>
        <source>Der Dienst hat die Änderungen übernommen.</source>
        <translation>Il servizio ha accettato le modifiche.</translation>
    </message>
    <message>
        <source>Bearbeiten</source>
        <translation>Modifica</translation>
    </message>
    <message>
        <source>Behalten</source>
        <translation>Mantieni</translation>
    </message>
    <message>
        <source>Entfernen</source>
        <translation>Rimuovi</translation>
    </message>
    <message>
        <source>Keine Favoriten</source>
        <translation>Nessun preferito</translation>
    </message>
    <message>
        <source>Gewählten Ort hinzufügen oder entfernen</source>
        <translation>Aggiungi o rimuovi il luogo scelto</translation>
    </message>
    <message>
        <source>Start der Route</source>
        <translation>Partenza del percorso</translation>
    </message>
    <message>
        <source>Ziel der Route</source>
        <translation>Arrivo del percorso</translation>
    </message>
    <message>
        <source>Route von %1</source>
        <translation>Percorso da %1</translation>
    </message>
    <message>
        <source>Übernehmen</source>
        <translation>Applica</translation>
    </message>
    <message>
        <source>Wird gespeichert ...</source>
        <translation>Salvataggio in corso ...</translation>
    </message>
    <message>
        <source>Verwerfen</source>
        <translation>Scarta</translation>
    </message>
    <message>
        <source>Der Dienst antwortet nicht; die Änderungen werden später erneut gesendet.</source>
        <translation>Il servizio non risponde; le modifiche verranno inviate di nuovo più tardi.</translation>
    </message>
</context>
<context>
    <name>PartnerPlannerPage</name>
    <message>
        <source>Alle Pisten</source>
        <translation>Tutte le piste</translation>
    </message>
    <message>
        <source>Leichte Pisten</source>
        <translation>Piste facili</translation>
    </message>
    <message>
        <source>Bis mittelschwere Pisten</source>
        <translation>Fino alle piste di media difficoltà</translation>
    </message>
    <message>
        <source>Auch schwere Pisten</source>
        <translation>Anche piste difficili</translation>
    </message>
    <message>
        <source>Routenplaner</source>
        <translation>Pianificatore</translation>
    </message>
    <message>
        <source>Der Routenplaner wartet auf die Orte der Karte.</source>
        <translation>Il pianificatore attende i luoghi della mappa.</translation>
    </message>
    <message>
        <source>Zwischen diesen Punkten kennt der Dienst keine Route.</source>
        <translation>Il servizio non conosce alcun percorso tra questi punti.</translation>
    </message>
    <message>
        <source>Die Route ist auf der Karte hervorgehoben.</source>
        <translation>Il percorso è evidenziato sulla mappa.</translation>
    </message>
    <message>
        <source>Die Route wird berechnet …</source>
        <translation>Calcolo del percorso in corso …</translation>
    </message>
    <message>
        <source>Klicken Sie auf der Karte die Ringe der Punkte an, über die Ihre Route führen soll.</source>
        <translation>Sulla mappa, fai clic sugli anelli dei punti per cui deve passare il percorso.</translation>
    </message>
    <message>
        <source>Wählen Sie einen weiteren Punkt.</source>
        <translation>Scegli un altro punto.</translation>
    </message>
    <message>
        <source>Wählen Sie weitere Punkte oder berechnen Sie die Route.</source>
        <translation>Scegli altri punti o calcola il percorso.</translation>
    </message>
    <message>
        <source>Punkt entfernen</source>
        <translation>Rimuovi punto</translation>
    </message>
    <message>
        <source>Route berechnen</source>
        <translation>Calcola percorso</translation>
    </message>
    <message>
        <source>Neue Route</source>
        <translation>Nuovo percorso</translation>
    </message>
    <message>
        <source>%1 h, Lifte: %2, Pisten: %3 (%4 km)</source>
        <translation>%1 h, impianti: %2, piste: %3 (%4 km)</translation>
    </message>
    <message>
        <source>Lift</source>
        <translation>Impianto</translation>
    </message>
    <message>
        <source>Piste</source>
        <translation>Pista</translation>
    </message>
    <message>
        <source>%1 Start: %2</source>
        <translation>%1 Partenza: %2</translation>
    </message>
    <message>
        <source>%1 mit %2 (%3 min) nach %4</source>
        <translation>%1 con %2 (%3 min) fino a %4</translation>
    </message>
    <message>
        <source>%1 über %2 nach %3</source>
        <translation>%1 per %2 fino a %3</translation>
    </message>
</context>
<context>
    <name>PartnerRegionsPage</name>
    <message>
        <source>Die Gebiete des Partners sind noch nicht geladen.</source>
        <translation>Le aree del partner non sono ancora caricate.</translation>
    </message>
    <message>
        <source>Dieses Gebiet hat keine Orte auf der Karte.</source>
        <translation>Quest&apos;area non ha luoghi sulla mappa.</translation>
    </message>
    <message numerus="yes">
        <source>%n Ort(e) auf der Karte</source>
        <translation>
            <numerusform>%n luogo sulla mappa</numerusform>
            <numerusform>%n luoghi sulla mappa</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PartnerTool</name>
    <message>
        <source>Konto</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>Gebiete</source>
        <translation>Aree</translation>
    </message>
    <message>
        <source>Themenrouten</source>
        <translation>Percorsi tematici</translation>
    </message>
    <message>
        <source>Favoriten</source>
        <translation>Preferiti</translation>
    </message>
    <message>
        <source>Tagebuch</source>
        <translation>Diario</translation>
    </message>
    <message>
        <source>Routenplaner</source>
        <translation>Pianificatore</translation>
    </message>
    <message>
        <source>Skitage</source>
        <translation>Giornate di sci</translation>
    </message>
    <message>
        <source>Partner</source>
        <translation>Partner</translation>
    </message>
    <message>
        <source>Der Partnerdienst antwortet nicht oder nur mit einem Fehler. Ein neuer Versuch folgt in einer Minute.</source>
        <translation>Il servizio del partner non risponde, o risponde solo con un errore. Si riprova tra un minuto.</translation>
    </message>
</context>
<context>
    <name>PartnerTopicRoutesPage</name>
    <message>
        <source>%1 m</source>
        <translation>%1 m</translation>
    </message>
    <message>
        <source>%1 km</source>
        <translation>%1 km</translation>
    </message>
    <message>
        <source>Der Partner hat noch keine Themenrouten geliefert.</source>
        <translation>Il partner non ha ancora inviato percorsi tematici.</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>Alle Themenrouten</source>
        <translation>Tutti i percorsi tematici</translation>
    </message>
    <message>
        <source>Zu den Favoriten</source>
        <translation>Aggiungi ai preferiti</translation>
    </message>
    <message>
        <source>Die Route wird geladen ...</source>
        <translation>Caricamento del percorso ...</translation>
    </message>
    <message>
        <source>Lifte: %1, Pisten: %2 (%3), gesamt %4 min</source>
        <translation>Impianti: %1, piste: %2 (%3), in tutto %4 min</translation>
    </message>
    <message>
        <source>Lifte</source>
        <translation>Impianti</translation>
    </message>
    <message>
        <source>Pisten</source>
        <translation>Piste</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>Lift: </source>
        <translation>Impianto: </translation>
    </message>
    <message>
        <source>Piste: </source>
        <translation>Pista: </translation>
    </message>
</context>
<context>
    <name>PickCard</name>
    <message>
        <source>Tour</source>
        <translation>Traccia</translation>
    </message>
    <message>
        <source>Ort</source>
        <translation>Luogo</translation>
    </message>
    <message>
        <source>Hinfliegen</source>
        <translation>Vola lì</translation>
    </message>
</context>
<context>
    <name>PositionReadout</name>
    <message>
        <source>Keine Position</source>
        <translation>Nessuna posizione</translation>
    </message>
    <message>
        <source>Kein Gelände unter dem Mauszeiger</source>
        <translation>Nessun terreno sotto il puntatore del mouse</translation>
    </message>
    <message>
        <source>Position kopiert</source>
        <translation>Posizione copiata</translation>
    </message>
    <message>
        <source>Position kopieren</source>
        <translation>Copia posizione</translation>
    </message>
    <message>
        <source>Kopiert die Position der Kamera als CAMERA_POS, CAMERA_HEADING und CAMERA_PITCH</source>
        <translation>Copia la posizione della camera come CAMERA_POS, CAMERA_HEADING e CAMERA_PITCH</translation>
    </message>
</context>
<context>
    <name>RegionChangeProgress</name>
    <message>
        <source>Wechsle zur Region %1 …</source>
        <translation>Passaggio alla regione %1 …</translation>
    </message>
    <message>
        <source>Wechsle die Region …</source>
        <translation>Cambio di regione …</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Annulla</translation>
    </message>
</context>
<context>
    <name>RegionPanel</name>
    <message>
        <source>Regionen</source>
        <translation>Regioni</translation>
    </message>
    <message>
        <source>Region wird gewechselt ...</source>
        <translation>Cambio di regione in corso ...</translation>
    </message>
    <message>
        <source>Orte</source>
        <translation>Luoghi</translation>
    </message>
    <message>
        <source>MTB</source>
        <translation>MTB</translation>
    </message>
    <message>
        <source>Berg</source>
        <translation>Montagna</translation>
    </message>
    <message>
        <source>Ski</source>
        <translation>Sci</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>RemoteConfigurationFailurePage</name>
    <message>
        <source>Die Karte konnte nicht geladen werden</source>
        <translation>Impossibile caricare la mappa</translation>
    </message>
    <message>
        <source>Die Konfiguration der Karte konnte nicht vom Server heruntergeladen werden. Bitte prüfen Sie Ihre Internetverbindung und starten Sie die Karte erneut aus dem Webbrowser.</source>
        <translation>Impossibile scaricare dal server la configurazione della mappa. Controllare la connessione a Internet e avviare di nuovo la mappa dal browser web.</translation>
    </message>
</context>
<context>
    <name>RoutePanel</name>
    <message>
        <source>Routen</source>
        <translation>Percorsi</translation>
    </message>
    <message>
        <source>Dieser Datensatz hat keine Routen.</source>
        <translation>Questo insieme di dati non ha percorsi.</translation>
    </message>
    <message>
        <source>Von</source>
        <translation>Da</translation>
    </message>
    <message>
        <source>Nach</source>
        <translation>A</translation>
    </message>
    <message>
        <source>Schwierigkeit</source>
        <translation>Difficoltà</translation>
    </message>
    <message>
        <source>Schnellste</source>
        <translation>Più veloce</translation>
    </message>
    <message>
        <source>Leicht</source>
        <translation>Facile</translation>
    </message>
    <message>
        <source>Mittel</source>
        <translation>Media</translation>
    </message>
    <message>
        <source>Schwer</source>
        <translation>Difficile</translation>
    </message>
    <message>
        <source>%1, %2 h, %3 m auf, %4 m ab</source>
        <translation>%1, %2 h, %3 m in salita, %4 m in discesa</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>Screenshot</name>
    <message>
        <source>Bildschirmfoto gespeichert: %1</source>
        <translation>Schermata salvata: %1</translation>
    </message>
    <message>
        <source>Bildschirmfoto konnte nicht gespeichert werden: %1</source>
        <translation>Impossibile salvare la schermata: %1</translation>
    </message>
    <message>
        <source>Bildschirmfoto speichern unter</source>
        <translation>Salva la schermata con nome</translation>
    </message>
    <message>
        <source>Datei (.png oder .jpg)</source>
        <translation>File (.png o .jpg)</translation>
    </message>
    <message>
        <source>Speichern</source>
        <translation>Salva</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Ordner: %1</source>
        <translation>Cartella: %1</translation>
    </message>
</context>
<context>
    <name>SearchPanel</name>
    <message>
        <source>Suche</source>
        <translation>Cerca</translation>
    </message>
    <message>
        <source>Gipfel, Hütte, Lift ...</source>
        <translation>Vetta, rifugio, impianto ...</translation>
    </message>
    <message numerus="yes">
        <source>%n Treffer</source>
        <translation>
            <numerusform>%n risultato</numerusform>
            <numerusform>%n risultati</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>SettingsPanel</name>
    <message>
        <source>Einstellungen</source>
        <translation>Impostazioni</translation>
    </message>
    <message>
        <source>Detailgrad (Pixelfehler: %1)</source>
        <translation>Livello di dettaglio (errore in pixel: %1)</translation>
    </message>
    <message>
        <source>Blickwinkel: %1°</source>
        <translation>Campo visivo: %1°</translation>
    </message>
    <message>
        <source>Positionsanzeige</source>
        <translation>Indicazione della posizione</translation>
    </message>
    <message>
        <source>Grad</source>
        <translation>Gradi</translation>
    </message>
    <message>
        <source>Grad, Minuten</source>
        <translation>Gradi, minuti</translation>
    </message>
    <message>
        <source>Grad, Minuten, Sekunden</source>
        <translation>Gradi, minuti, secondi</translation>
    </message>
    <message>
        <source>UTM</source>
        <translation>UTM</translation>
    </message>
    <message>
        <source>Keine Position</source>
        <translation>Nessuna posizione</translation>
    </message>
    <message>
        <source>Position der Kamera</source>
        <translation>Posizione della telecamera</translation>
    </message>
    <message>
        <source>Position unter dem Mauszeiger</source>
        <translation>Posizione sotto il puntatore del mouse</translation>
    </message>
    <message>
        <source>Sprache</source>
        <translation>Lingua</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>HTTP-Proxy verwenden</source>
        <translation>Usa un proxy HTTP</translation>
    </message>
    <message>
        <source>Proxy-Server</source>
        <translation>Server proxy</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Porta</translation>
    </message>
    <message>
        <source>Proxy übernehmen</source>
        <translation>Applica il proxy</translation>
    </message>
    <message>
        <source>mehr Details →</source>
        <translation>più dettagli →</translation>
    </message>
    <message>
        <source>Startposition</source>
        <translation>Posizione iniziale</translation>
    </message>
    <message>
        <source>Aktuelle Ansicht als Start speichern</source>
        <translation>Salva questa vista come inizio</translation>
    </message>
    <message>
        <source>Ansicht gespeichert: Das Programm startet hier.</source>
        <translation>Vista salvata: il programma parte da qui.</translation>
    </message>
    <message>
        <source>Die Ansicht konnte nicht gespeichert werden.</source>
        <translation>Non è stato possibile salvare la vista.</translation>
    </message>
</context>
<context>
    <name>SightPanel</name>
    <message>
        <source>Sichtlinie</source>
        <translation>Linea di vista</translation>
    </message>
    <message>
        <source>Klicken Sie auf den Standort im Gelände.</source>
        <translation>Fai clic sul punto dell&apos;osservatore sul terreno.</translation>
    </message>
    <message>
        <source>Klicken Sie auf das Ziel im Gelände.</source>
        <translation>Fai clic sul bersaglio sul terreno.</translation>
    </message>
    <message>
        <source>Ein weiterer Klick wählt einen neuen Standort.</source>
        <translation>Un altro clic sceglie un nuovo punto dell&apos;osservatore.</translation>
    </message>
    <message>
        <source>Augenhöhe Standort (m)</source>
        <translation>Altezza degli occhi (m)</translation>
    </message>
    <message>
        <source>Höhe Ziel (m)</source>
        <translation>Altezza del bersaglio (m)</translation>
    </message>
    <message>
        <source>Das Ziel ist sichtbar (%1 m entfernt).</source>
        <translation>Il bersaglio è visibile (a %1 m).</translation>
    </message>
    <message>
        <source>Punkte löschen</source>
        <translation>Cancella i punti</translation>
    </message>
    <message>
        <source>Verdeckt: Das Gelände erreicht die Sichtlinie nach %1 m und steigt bis %2 m über sie.</source>
        <translation>Nascosto: il terreno raggiunge la linea di vista dopo %1 m e sale fino a %2 m sopra di essa.</translation>
    </message>
</context>
<context>
    <name>SkiDaysPage</name>
    <message>
        <source>Skitage</source>
        <translation>Giornate di sci</translation>
    </message>
    <message>
        <source>Dieser Datensatz nennt keinen Dienst für Skitage.</source>
        <translation>Questo set di dati non indica alcun servizio per le giornate sugli sci.</translation>
    </message>
    <message>
        <source>Ticket</source>
        <translation>Biglietto</translation>
    </message>
    <message>
        <source>Skikarte</source>
        <translation>Tessera</translation>
    </message>
    <message>
        <source>Skipass</source>
        <translation>Skipass</translation>
    </message>
    <message>
        <source>Nummer</source>
        <translation>Numero</translation>
    </message>
    <message>
        <source>Kassennummer/Seriennummer</source>
        <translation>Numero di cassa/numero di serie</translation>
    </message>
    <message>
        <source>Kartennummer</source>
        <translation>Numero della tessera</translation>
    </message>
    <message>
        <source>Saison</source>
        <translation>Stagione</translation>
    </message>
    <message>
        <source>Skitage anzeigen</source>
        <translation>Mostra le giornate</translation>
    </message>
    <message>
        <source>Die Skitage werden abgefragt …</source>
        <translation>Richiesta delle giornate in corso …</translation>
    </message>
    <message>
        <source>Die Skitage konnten nicht abgefragt werden: das Programm läuft offline.</source>
        <translation>Impossibile richiedere le giornate: il programma è offline.</translation>
    </message>
    <message>
        <source>Die Skitage wurden nicht abgefragt: die Adresse des Dienstes ist nicht verschlüsselt (HTTPS), die Ticketnummer bleibt hier.</source>
        <translation>Le giornate non sono state richieste: l&apos;indirizzo del servizio non è cifrato (HTTPS), il numero del biglietto resta qui.</translation>
    </message>
    <message>
        <source>Die Skitage konnten nicht abgefragt werden: der Dienst war nicht erreichbar oder antwortete mit einem Fehler.</source>
        <translation>Impossibile richiedere le giornate: il servizio non era raggiungibile o ha risposto con un errore.</translation>
    </message>
    <message>
        <source>Die Skitage konnten nicht abgefragt werden: die Antwort des Dienstes war nicht lesbar.</source>
        <translation>Impossibile richiedere le giornate: la risposta del servizio non era leggibile.</translation>
    </message>
    <message>
        <source>Für dieses Ticket wurden keine Skitage gefunden.</source>
        <translation>Nessuna giornata trovata per questo biglietto.</translation>
    </message>
    <message>
        <source>Skitage gefunden: %1</source>
        <translation>Giornate trovate: %1</translation>
    </message>
    <message>
        <source>%1: ab %2 Uhr, %3 Liftfahrten, %4 m bergauf</source>
        <translation>%1: dalle %2, %3 risalite, %4 m in salita</translation>
    </message>
    <message>
        <source>%1 %2: %3 min, %4 m bis %5 m</source>
        <translation>%1 %2: %3 min, da %4 m a %5 m</translation>
    </message>
    <message>
        <source>Abfahrt</source>
        <translation>Discesa</translation>
    </message>
</context>
<context>
    <name>TrackManagerAPI</name>
    <message>
        <source>Undefined</source>
        <translation>Non specificato</translation>
    </message>
    <message>
        <source>Bicycle</source>
        <translation>Bicicletta</translation>
    </message>
    <message>
        <source>MTB</source>
        <translation>Mountain bike</translation>
    </message>
    <message>
        <source>RacingCycle</source>
        <translation>Bici da corsa</translation>
    </message>
    <message>
        <source>ViaFerrata</source>
        <translation>Via ferrata</translation>
    </message>
    <message>
        <source>Hike</source>
        <translation>Escursione</translation>
    </message>
    <message>
        <source>MountainHike</source>
        <translation>Escursione in montagna</translation>
    </message>
    <message>
        <source>AlpineTour</source>
        <translation>Gita alpinistica</translation>
    </message>
    <message>
        <source>SkiTour</source>
        <translation>Scialpinismo</translation>
    </message>
    <message>
        <source>AlpineSkiing</source>
        <translation>Sci alpino</translation>
    </message>
    <message>
        <source>Jogging</source>
        <translation>Corsa</translation>
    </message>
    <message>
        <source>Flight</source>
        <translation>Volo</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Altro</translation>
    </message>
    <message>
        <source>UserTracking</source>
        <translation>Registrazione propria</translation>
    </message>
    <message>
        <source>GPXImport</source>
        <translation>Importazione GPX</translation>
    </message>
    <message>
        <source>IGCImport</source>
        <translation>Importazione IGC</translation>
    </message>
    <message>
        <source>Planned</source>
        <translation>Pianificata</translation>
    </message>
    <message>
        <source>Shared</source>
        <translation>Condivisa</translation>
    </message>
    <message>
        <source>MLTSession</source>
        <translation>Tracciamento live</translation>
    </message>
    <message>
        <source>GroupOwn</source>
        <translation>Tracce proprie</translation>
    </message>
    <message>
        <source>GroupImported</source>
        <translation>Tracce importate</translation>
    </message>
    <message>
        <source>GroupShared</source>
        <translation>Tracce condivise</translation>
    </message>
    <message>
        <source>GroupMLT</source>
        <translation>Tracciamento live</translation>
    </message>
</context>
<context>
    <name>TracksPanel</name>
    <message numerus="yes">
        <source>%n Tour(en) importiert</source>
        <translation>
            <numerusform>%n traccia importata</numerusform>
            <numerusform>%n tracce importate</numerusform>
        </translation>
    </message>
    <message>
        <source>Keine Tour in %1</source>
        <translation>Nessuna traccia in %1</translation>
    </message>
    <message>
        <source>GPX-Datei importieren</source>
        <translation>Importa un file GPX</translation>
    </message>
    <message>
        <source>GPX-Dateien (*.gpx)</source>
        <translation>File GPX (*.gpx)</translation>
    </message>
    <message>
        <source>Alle Dateien (*)</source>
        <translation>Tutti i file (*)</translation>
    </message>
    <message>
        <source>Speichern unter</source>
        <translation>Salva con nome</translation>
    </message>
    <message>
        <source>Shapefiles (*.shp)</source>
        <translation>Shapefile (*.shp)</translation>
    </message>
    <message>
        <source>Gespeichert: %1</source>
        <translation>Salvato: %1</translation>
    </message>
    <message>
        <source>Nicht gespeichert: %1</source>
        <translation>Non salvato: %1</translation>
    </message>
    <message>
        <source>Touren</source>
        <translation>Tracce</translation>
    </message>
    <message>
        <source>Aufzeichnung beenden</source>
        <translation>Interrompi la registrazione</translation>
    </message>
    <message>
        <source>Aufzeichnen</source>
        <translation>Registra</translation>
    </message>
    <message numerus="yes">
        <source>%n Position(en)</source>
        <translation>
            <numerusform>%n posizione</numerusform>
            <numerusform>%n posizioni</numerusform>
        </translation>
    </message>
    <message>
        <source>GPX-Datei</source>
        <translation>File GPX</translation>
    </message>
    <message>
        <source>Datei…</source>
        <translation>File…</translation>
    </message>
    <message>
        <source>Importieren</source>
        <translation>Importa</translation>
    </message>
    <message>
        <source>Hinfliegen</source>
        <translation>Vola lì</translation>
    </message>
    <message>
        <source>Hochladen</source>
        <translation>Carica</translation>
    </message>
    <message>
        <source>Wird hochgeladen: %1</source>
        <translation>Caricamento: %1</translation>
    </message>
    <message>
        <source>Löschen</source>
        <translation>Elimina</translation>
    </message>
    <message>
        <source>Zieldatei (.gpx oder .shp)</source>
        <translation>File di destinazione (.gpx o .shp)</translation>
    </message>
    <message>
        <source>Als GPX speichern</source>
        <translation>Salva come GPX</translation>
    </message>
    <message>
        <source>Importiere %1 …</source>
        <translation>Importazione di %1 …</translation>
    </message>
    <message>
        <source>Ein Import läuft noch</source>
        <translation>È ancora in corso un&apos;importazione</translation>
    </message>
    <message>
        <source>Warte auf die erste Position …</source>
        <translation>In attesa della prima posizione …</translation>
    </message>
    <message>
        <source>„%1“ endgültig löschen?</source>
        <translation>Eliminare definitivamente «%1»?</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Höhen von Statistik und Höhenprofil: aus der Tour</source>
        <translation>Altitudini delle statistiche e del profilo altimetrico: dalla traccia</translation>
    </message>
    <message>
        <source>Alle gezeigten als Shapefile speichern</source>
        <translation>Salva tutte le visibili come shapefile</translation>
    </message>
    <message>
        <source>%1 existiert bereits.
Soll sie ersetzt werden?</source>
        <translation>%1 esiste già.
Vuoi sostituirlo?</translation>
    </message>
    <message>
        <source>Ersetzen</source>
        <translation>Sostituisci</translation>
    </message>
    <message>
        <source>Keine Höhen: Die Tour hat keine, und das Gelände reicht nicht bis zu ihr</source>
        <translation>Nessuna quota: la traccia non ne ha e il terreno non la raggiunge</translation>
    </message>
    <message>
        <source>Höhen von Statistik und Höhenprofil: aus dem Gelände; die Tour hat keine Höhen</source>
        <translation>Quote delle statistiche e del profilo altimetrico: dal terreno; la traccia non ha quote</translation>
    </message>
    <message>
        <source>Höhen der Statistik: aus dem Gelände; das Höhenprofil: aus der Tour</source>
        <translation>Quote delle statistiche: dal terreno; profilo altimetrico: dalla traccia</translation>
    </message>
</context>
<context>
    <name>TrailwiseWelcome</name>
    <message>
        <source>Willkommen in der Community</source>
        <translation>Benvenuti nella community</translation>
    </message>
    <message>
        <source>Mit einem Konto laden Sie Ihre Touren hoch, gleichen sie mit Ihren anderen Geräten ab und teilen Ihre Position live mit Ihrer Gruppe. Anmelden können Sie sich jederzeit unter „Community“.</source>
        <translation>Con un account si caricano le proprie tracce, le si sincronizza con gli altri dispositivi e si condivide la propria posizione in tempo reale con il gruppo. Per accedere basta aprire «Community» in qualsiasi momento.</translation>
    </message>
    <message>
        <source>Weiter zur Karte</source>
        <translation>Continua alla mappa</translation>
    </message>
</context>
<context>
    <name>pistora::DeepsearchAccount</name>
    <message>
        <source>Die Anmeldung ist abgeschaltet: %1 ist keine verschlüsselte Verbindung.</source>
        <translation>L&apos;accesso è disattivato: %1 non è una connessione cifrata.</translation>
    </message>
</context>
<context>
    <name>pistora::Favorite</name>
    <message>
        <source>Navigation von %1 nach %2</source>
        <translation>Navigazione da %1 a %2</translation>
    </message>
</context>
<context>
    <name>qmlbridge::Community</name>
    <message>
        <source>invalid username/password</source>
        <translation>Nome utente o password non validi</translation>
    </message>
</context>
<context>
    <name>qmlbridge::GeoCoordinateString</name>
    <message>
        <source>unbekannt</source>
        <translation>sconosciuta</translation>
    </message>
    <message>
        <source>N</source>
        <translation>N</translation>
    </message>
    <message>
        <source>S</source>
        <translation>S</translation>
    </message>
    <message>
        <source>O</source>
        <translation>E</translation>
    </message>
    <message>
        <source>W</source>
        <translation>O</translation>
    </message>
    <message>
        <source>%1 %3 %2 %4</source>
        <translation>%1 %3 %2 %4</translation>
    </message>
    <message>
        <source>, height: %L1m</source>
        <translation>, altitudine: %L1 m</translation>
    </message>
</context>
<context>
    <name>qmlbridge::HeightProfile</name>
    <message>
        <source>Length:</source>
        <translation>Lunghezza:</translation>
    </message>
    <message>
        <source>Elevation:</source>
        <translation>Altitudine:</translation>
    </message>
    <message>
        <source>Elevation (ascent):</source>
        <translation>Salita:</translation>
    </message>
    <message>
        <source>Elevation (descent):</source>
        <translation>Discesa:</translation>
    </message>
    <message>
        <source>Elevation (minimal):</source>
        <translation>Punto più basso:</translation>
    </message>
    <message>
        <source>Elevation (maximal):</source>
        <translation>Punto più alto:</translation>
    </message>
</context>
<context>
    <name>qmlbridge::MultiLiveTracking</name>
    <message>
        <source>Brenko Gruppe</source>
        <translation>Gruppo Brenko</translation>
    </message>
</context>
<context>
    <name>qmlbridge::MultiLiveTrackingGroup</name>
    <message>
        <source>Gruppe #%1</source>
        <translation>Gruppo n. %1</translation>
    </message>
    <message>
        <source>Einsatz vom %1</source>
        <translation>Intervento del %1</translation>
    </message>
</context>
<context>
    <name>qmlbridge::MultiLiveTrackingUser</name>
    <message>
        <source>noch keine Meldungen</source>
        <translation>ancora nessuna segnalazione</translation>
    </message>
    <message>
        <source>heute noch keine</source>
        <translation>oggi ancora nessuna</translation>
    </message>
    <message>
        <source>1 Sekunde</source>
        <translation>1 secondo</translation>
    </message>
    <message>
        <source>%1 Sekunden</source>
        <translation>%1 secondi</translation>
    </message>
    <message>
        <source>%1 Minuten</source>
        <translation>%1 minuti</translation>
    </message>
</context>
<context>
    <name>qmlbridge::Offline</name>
    <message>
        <source>Das Programm läuft offline: dafür braucht es eine Verbindung zum Server.</source>
        <translation>Il programma funziona offline: per questo serve una connessione al server.</translation>
    </message>
</context>
<context>
    <name>qmlbridge::Settings</name>
    <message>
        <source>Einstellungen nicht gespeichert (%1); gespeichert bleibt, was vorher galt</source>
        <translation>Impostazioni non salvate (%1); restano quelle salvate prima</translation>
    </message>
    <message>
        <source>Schreibfehler</source>
        <translation>errore di scrittura</translation>
    </message>
</context>
<context>
    <name>qmlbridge::Track</name>
    <message>
        <source>activity</source>
        <translation>Attività</translation>
    </message>
    <message>
        <source>Dauer:</source>
        <translation>Durata:</translation>
    </message>
    <message>
        <source>Distanz:</source>
        <translation>Distanza:</translation>
    </message>
    <message>
        <source>elevation (descent):</source>
        <translation>Discesa:</translation>
    </message>
    <message>
        <source>elevation (ascent):</source>
        <translation>Salita:</translation>
    </message>
    <message>
        <source>maximal elevation</source>
        <translation>Punto più alto</translation>
    </message>
    <message>
        <source>minimal elevation</source>
        <translation>Punto più basso</translation>
    </message>
    <message>
        <source>Geschwindigkeit (max):</source>
        <translation>Velocità massima:</translation>
    </message>
    <message>
        <source>Geschwindigkeit (/):</source>
        <translation>Velocità media:</translation>
    </message>
    <message>
        <source>created on</source>
        <translation>Creata il</translation>
    </message>
</context>
<context>
    <name>qmlbridge::TrackFileImport</name>
    <message>
        <source>Keine Datei: %1</source>
        <translation>Non è un file: %1</translation>
    </message>
    <message>
        <source>%1 ist %2 MB groß; GPX-Dateien bis %3 MB werden importiert</source>
        <translation>%1 occupa %2 MB; si importano file GPX fino a %3 MB</translation>
    </message>
    <message>
        <source>Nicht lesbar: %1</source>
        <translation>Non leggibile: %1</translation>
    </message>
    <message>
        <source>Keine Tour in %1</source>
        <translation>Nessuna traccia in %1</translation>
    </message>
    <message>
        <source>%1 ist keine vollständige XML-Datei (Fehler bei Byte %2)</source>
        <translation>%1 non è un file XML completo (errore al byte %2)</translation>
    </message>
    <message numerus="yes">
        <source>%n Wegpunkt(e) übersprungen: importiert werden nur Touren</source>
        <translation>
            <numerusform>%n waypoint saltato: si importano solo le tracce</numerusform>
            <numerusform>%n waypoint saltati: si importano solo le tracce</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Route(n) übersprungen: importiert werden nur Touren</source>
        <translation>
            <numerusform>%n percorso saltato: si importano solo le tracce</numerusform>
            <numerusform>%n percorsi saltati: si importano solo le tracce</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 enthält %2 Touren; importiert wurden die ersten %3, %4 ausgelassen</source>
        <translation>%1 contiene %2 tracce; importate le prime %3, %4 tralasciate</translation>
    </message>
    <message>
        <source>%1 enthält %2 Punkte; importiert werden Dateien mit bis zu %3 Punkten</source>
        <translation>%1 contiene %2 punti; si importano file fino a %3 punti</translation>
    </message>
    <message>
        <source>Tour %1, Punkt %2: Zeit „%3“ ist kein Datum; gelesen als 1.1.1970, der Punkt bleibt an seiner Stelle und zählt nicht zu Dauer und Geschwindigkeit</source>
        <translation>Traccia %1, punto %2: l’ora “%3” non è una data; letta come 1/1/1970, il punto resta al suo posto e non conta per durata e velocità</translation>
    </message>
    <message>
        <source>Tour %1, Punkt %2: Höhe „%3“ ist keine Zahl; gelesen als 0 m</source>
        <translation>Traccia %1, punto %2: la quota “%3” non è un numero; letta come 0 m</translation>
    </message>
    <message>
        <source>Tour %1, Punkt %2: %3 „%4“ ist keine Zahl; gelesen als 0°</source>
        <translation>Traccia %1, punto %2: %3 “%4” non è un numero; letta come 0°</translation>
    </message>
    <message>
        <source>Breite</source>
        <translation>latitudine</translation>
    </message>
    <message>
        <source>Länge</source>
        <translation>longitudine</translation>
    </message>
    <message>
        <source>Tour %1: Name von %2 Zeichen auf die ersten %3 gekürzt</source>
        <translation>Traccia %1: nome di %2 caratteri accorciato ai primi %3</translation>
    </message>
    <message numerus="yes">
        <source>… und %n weitere Namen gekürzt</source>
        <translation>
            <numerusform>… e %n altro nome accorciato</numerusform>
            <numerusform>… e altri %n nomi accorciati</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>… und %n weitere Werte ausgelassen</source>
        <translation>
            <numerusform>… e %n altro valore saltato</numerusform>
            <numerusform>… e altri %n valori saltati</numerusform>
        </translation>
    </message>
    <message>
        <source>Nicht gespeichert: %1 – der Speicherplatz reicht nicht oder der Ordner ist nicht beschreibbar; die Tour bleibt nur bis zum Beenden</source>
        <translation>Non salvata: %1 – il disco è pieno o la cartella non è scrivibile; la traccia resta solo fino alla chiusura</translation>
    </message>
</context>
<context>
    <name>qmlbridge::TrackRecorder</name>
    <message>
        <source>Ohne geladene Karte wird nichts aufgezeichnet</source>
        <translation>Senza una mappa caricata non si registra nulla</translation>
    </message>
    <message>
        <source>Keine Positionsquelle gefunden</source>
        <translation>Nessuna sorgente di posizione trovata</translation>
    </message>
    <message>
        <source>Aufzeichnung %1</source>
        <translation>Registrazione %1</translation>
    </message>
    <message>
        <source>Die Tour der Aufzeichnung gibt es nicht mehr</source>
        <translation>La traccia della registrazione non esiste più</translation>
    </message>
    <message>
        <source>Kein Zugriff auf die Positionsquelle</source>
        <translation>Nessun accesso alla sorgente di posizione</translation>
    </message>
    <message>
        <source>Die Positionsquelle ist geschlossen</source>
        <translation>La sorgente di posizione è chiusa</translation>
    </message>
    <message>
        <source>Fehler der Positionsquelle</source>
        <translation>Errore della sorgente di posizione</translation>
    </message>
    <message>
        <source>Die Karte wurde geschlossen</source>
        <translation>La mappa è stata chiusa</translation>
    </message>
    <message>
        <source>Keine Position empfangen, nichts aufgezeichnet</source>
        <translation>Nessuna posizione ricevuta, nulla registrato</translation>
    </message>
    <message>
        <source>Die Positionsquelle liefert noch keine Position</source>
        <translation>La sorgente di posizione non fornisce ancora alcuna posizione</translation>
    </message>
    <message>
        <source>%1, nichts aufgezeichnet</source>
        <translation>%1, nulla registrato</translation>
    </message>
</context>
<context>
    <name>qmlbridge::WindTurbineLibrary</name>
    <message>
        <source>Neue WEA %1</source>
        <translation>Nuova turbina eolica %1</translation>
    </message>
</context>
<context>
    <name>welcome</name>
    <message>
        <source>Bereite den Start der Anwendung vor...</source>
        <translation>Preparazione dell&apos;avvio dell&apos;applicazione...</translation>
    </message>
</context>
</TS>
