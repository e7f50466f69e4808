// The genre table Orvane ships: the category words of widely used XMLTV
// guides, in English and the receivers' main languages (Swedish, German,
// Dutch, French, Italian, Spanish, Polish), each mapped to the content
// byte a receiver colours and searches by. It is written in the format of
// an owner's <genres> file (genre_table.h), so that a line copied from it
// and changed there overrides it. Each genre opens with why its words go
// there. The standard's own names (content_genres.h) are known besides.
#include "guide/genre_table.h"

// Entries whose words contain "/" or "&", such as "movie/drama", "action/adventure" and "food &
// drink", are matched by genreOf as a whole text before it splits a category at those signs. A
// category "Krimi / Thriller" is not listed whole, so it goes by its parts "krimi" and "thriller",
// both 0x11, and comes out 0x11. The raw literal ends at the first ")" followed by a double quote,
// so no word or comment may contain that pair. The last line ends with a line feed before the
// literal closes.
const char* const kShippedGenreWords = R"(# What guides call films and series: fiction is drama; a plain "series"
# on these channels is almost always a drama or comedy series.
0x10 = movie/drama | movie | movies | film | films | feature film | tv movie | tv film | drama | series | tv series | drama series | miniseries | mini-series | fiction | short film | spielfilm | fernsehfilm | serie | serien | fernsehserie | kurzfilm | långfilm | filmer | tv-serie | tv-film | dramaserie | kortfilm | speelfilm | televisiefilm | televisieserie | téléfilm | série | séries | série tv | fiction tv | court métrage | cinéma | telefilm | serie tv | cinema | film tv | cortometraggio | película | películas | cine | serie de televisión | dramat | serial | film fabularny | seriale
# Crime in every language: detectives, police and thrillers.
0x11 = thriller | crime | crime drama | detective | mystery | suspense | krimi | kriminalfilm | krimiserie | kriminalserie | deckare | kriminaldrama | spänning | misdaad | misdaadserie | politieserie | policier | polar | série policière | film policier | giallo | poliziesco | policiaco | policíaco | policiaca | policíaca | intriga | kryminał | kryminalny | film kryminalny
# Action, adventure, westerns and war films.
0x12 = action | adventure | action & adventure | action/adventure | western | war | abenteuer | actionfilm | kriegsfilm | äventyr | krig | krigsfilm | avontuur | oorlog | aventure | aventures | guerre | film de guerre | avventura | guerra | azione | film d'azione | aventura | acción | bélico | przygodowy | wojenny | akcja | sensacyjny | film sensacyjny
# The fantastic: science fiction, fantasy, horror.
0x13 = science fiction | sci-fi | scifi | sf | fantasy | horror | supernatural | science-fiction | sciencefiction | grusel | skräck | griezel | fantastique | épouvante | horreur | fantascienza | orrore | ciencia ficción | fantasía | terror | fantastyka | fantastyczny
# Comedy, whatever its form.
0x14 = comedy | sitcom | comedy drama | comedy-drama | romantic comedy | stand-up | komödie | humor | lustspiel | kabarett | komedi | komedie | comédie | humour | comédie dramatique | commedia | comedia | komedia
# Soaps, telenovelas and melodrama.
0x15 = soap | soap opera | daily soap | telenovela | melodrama | seifenoper | heimatfilm | såpa | såpopera | feuilleton | soap-opéra | mélodrame | melodramma | culebrón | melodramat | telenowela | serial obyczajowy
# Love stories.
0x16 = romance | romantic | romantik | liebesfilm | romantisk | romantiek | romantisch | romantique | sentimental | sentimentale | romantico | romántica | romántico | romans | romantyczny
# Period, historical and religious drama and films about real lives.
0x17 = historical drama | period drama | historical | biopic | historienfilm | historisch | historiskt drama | kostymdrama | kostuumdrama | historique | film historique | storico | film storico | histórico | historyczny | dramat historyczny
# Films for adults only.
0x18 = erotic | adult | erotik | erotikfilm | erotisk | erotiek | érotique | erotico | erótico | erotyczny
# News in every language.
0x20 = news/current affairs | news | current affairs | nachrichten | aktuelles | nyheter | aktualitet | nieuws | actualiteiten | actualités | informations | info | journal | journal télévisé | notizie | telegiornale | tg | noticias | informativo | noticiero | wiadomości | informacje | aktualności
# Weather reports.
0x21 = weather | wetter | väder | weer | météo | meteo | tiempo | el tiempo | pogoda
# Magazines about the news.
0x22 = newsmagazine | news magazine | nachrichtenmagazin | nyhetsmagasin | actualiteitenmagazine | magazine d'information | rotocalco | magazyn informacyjny
# Documentaries: the standard's own word for them.
0x23 = documentary | documentaries | docu | docudrama | doku | dokumentation | dokumentarfilm | dokureihe | dokumentär | dokumentärfilm | dokumentärserie | documentaire | docuserie | documentaires | documentario | documentari | documental | documentales | dokument | film dokumentalny | dokumentalny | serial dokumentalny
# Talk that argues or asks: debates and interviews.
0x24 = debate | discussion | interview | diskussion | debatte | gespräch | debatt | intervju | samtal | gesprek | discussie | débat | entretien | dibattito | intervista | entrevista | debata | wywiad | dyskusja | rozmowa
# Entertainment shows and reality television.
0x30 = show | entertainment | reality | reality show | reality-tv | realityshow | docu-soap | dokusoap | unterhaltung | nöje | underhållning | realityserie | amusement | divertissement | spectacle | téléréalité | intrattenimento | spettacolo | entretenimiento | espectáculo | telerrealidad | rozrywka | program rozrywkowy
# Games, quizzes and contests.
0x31 = game show | gameshow | quiz | quiz show | contest | competition | spielshow | quizshow | tävling | frågesport | spelprogram | spelshow | spelprogramma | jeu | jeu télévisé | gioco | quiz televisivo | concurso | teleturniej | konkurs
# Variety.
0x32 = variety | variety show | varieté | varietéprogramm | revy | variété | varietà | variedades | rewia
# Talk shows.
0x33 = talk show | talkshow | talk | chat show | late night | late-night | pratshow | talk-show | programa de entrevistas
# Sport that the standard gives no place of its own (golf, cycling, darts,
# snooker) is sport in general.
0x40 = sport | sports | sports event | sportsendung | idrott | deporte | deportes | sportif | sportivo | golf | cycling | radsport | cykling | wielrennen | cyclisme | ciclismo | kolarstwo | darts | dart | snooker | billiards | billard | biljard | biljart | bilard
# The great events.
0x41 = special events | olympics | olympic games | olympia | olympische spiele | olympiska spelen | world cup | weltmeisterschaft | jeux olympiques | olimpiadi | juegos olímpicos | igrzyska olimpijskie | mistrzostwa świata
# Talk about sport.
0x42 = sports magazine | sports magazines | sports talk | sports non-event | sportmagazin | sportmagasin | sportmagazine | magazine sportif | rubrica sportiva | programa deportivo | magazyn sportowy
# Football is soccer on the guides of these languages; American football
# is a team sport.
0x43 = football/soccer | football | soccer | fußball | fussball | fotboll | voetbal | calcio | fútbol | futbol | piłka nożna
# Racket sports.
0x44 = tennis/squash | tennis | squash | badminton | table tennis | tischtennis | bordtennis | tafeltennis | tennis de table | tennistavolo | tenis | tenis de mesa | tenis stołowy
# Team sports besides football.
0x45 = team sports | ice hockey | hockey | handball | basketball | volleyball | baseball | american football | rugby | cricket | floorball | innebandy | handboll | ishockey | bandy | eishockey | ijshockey | handbal | basketbal | volleybal | hockey sur glace | basket | volley | pallavolo | pallacanestro | hockey su ghiaccio | balonmano | baloncesto | voleibol | hockey sobre hielo | hokej | piłka ręczna | koszykówka | siatkówka
# Athletics.
0x46 = athletics | track and field | leichtathletik | friidrott | atletiek | athlétisme | atletica | atletica leggera | atletismo | lekkoatletyka | marathon
# Motor sport.
0x47 = motor sport | motorsport | motorsports | racing | auto racing | formula 1 | formula one | formel 1 | f1 | rally | nascar | motorcycle racing | sport automobile | sport mécanique | formule 1 | automobilismo | motociclismo | motori | sporty motorowe | żużel
# Sport in and on water.
0x48 = water sport | water sports | swimming | sailing | rowing | diving | surfing | canoeing | schwimmen | wassersport | segeln | rudern | simning | segling | vattensport | zwemmen | watersport | zeilen | roeien | natation | voile | aviron | nuoto | vela | canottaggio | natación | remo | pływanie | żeglarstwo | sporty wodne
# Snow and ice.
0x49 = winter sports | winter sport | skiing | ski | alpine skiing | biathlon | ski jumping | cross-country skiing | figure skating | speed skating | bobsleigh | snowboard | curling | wintersport | skispringen | langlauf | eiskunstlauf | eisschnelllauf | vintersport | skidor | längdskidor | skidskytte | backhoppning | konståkning | alpint | schaatsen | skiën | sports d'hiver | saut à ski | patinage | sport invernali | sci | pattinaggio | deportes de invierno | esquí | sporty zimowe | narciarstwo | skoki narciarskie | biatlon | łyżwiarstwo
# Horses.
0x4A = equestrian | horse racing | equestrian sports | show jumping | dressage | trotting | reiten | pferdesport | pferderennen | trav | travsport | ridsport | galopp | paardensport | draverij | équitation | hippisme | courses hippiques | equitazione | ippica | hípica | equitación | jeździectwo | wyścigi konne
# Fighting sports.
0x4B = martial sports | martial arts | boxing | wrestling | judo | karate | mma | ufc | kickboxing | taekwondo | fencing | boxen | kampfsport | ringen | boxning | kampsport | brottning | boksen | vechtsport | worstelen | boxe | arts martiaux | lutte | escrime | pugilato | arti marziali | lotta | scherma | boxeo | artes marciales | lucha | esgrima | boks | sztuki walki | zapasy | szermierka
# Children's and young people's programmes.
0x50 = children's/youth programmes | children | children's | kids | youth | kinder | kindersendung | kinderprogramm | jugend | barn | barnprogram | ungdom | kinderprogramma | jeugd | enfants | jeunesse | bambini | ragazzi | infantil | niños | juvenil | dzieci | dla dzieci | młodzież
# The youngest.
0x51 = pre-school children's programmes | preschool | pre-school | vorschule | förskola | peuters | préscolaire | prescolare | preescolar | przedszkolaki
# Teenagers.
0x53 = entertainment programmes for 10 to 16 | teens | teen | jugendsendung | tonåringar | tieners | ados | adolescents | adolescenti | adolescentes | nastolatki
# School television.
0x54 = informational/educational/school programmes | schools | school programmes | schulfernsehen | skolprogram | skol-tv | schooltelevisie | télévision scolaire | scuola | televisión educativa | szkoła
# Animation is filed with cartoons and puppets, whoever it is made for.
0x55 = cartoons/puppets | animation | animated | cartoon | cartoons | anime | puppets | zeichentrick | animationsfilm | trickfilm | tecknat | animerat | animerad | tekenfilm | animatie | dessin animé | dessins animés | cartoni animati | cartone animato | animazione | dibujos animados | animación | kreskówka | animacja | bajka
# Music in general, concerts and dance.
0x60 = music/ballet/dance | music | concert | dance | musik | musiksendung | konzert | tanz | konsert | dans | muziek | musique | danse | musica | concerto | danza | música | concierto | muzyka | koncert | taniec
# Pop and rock.
0x61 = rock/pop | pop | rock | pop music | rock music | hip-hop | hip hop | rap | music videos | musikvideos | popmusik | rockmusik | schlager | musikvideo | popmuziek | musique pop | musica pop | música pop | muzyka pop | muzyka rockowa
# Classical music.
0x62 = serious music/classical music | classical music | classical | klassik | klassische musik | klassisk musik | klassiek | klassieke muziek | musique classique | musica classica | música clásica | muzyka klasyczna
# Folk and traditional music.
0x63 = folk/traditional music | folk | folk music | country | country music | folklore | volksmusik | volkstümliche musik | folkmusik | volksmuziek | musique folklorique | musica popolare | música folk | música tradicional | muzyka ludowa
# Jazz and blues.
0x64 = jazz | blues
# Musicals and opera.
0x65 = musical/opera | musical | opera | oper | operette | operetta | musikal | opéra | comédie musicale | ópera | zarzuela | operetka
# Ballet.
0x66 = ballet | ballett | balett | balletto | balet
# Arts and culture in general.
0x70 = arts/culture (without music) | arts/culture | arts | art | culture | arts & culture | kultur | kunst | kunst und kultur | konst | konst och kultur | cultuur | kunst en cultuur | cultura | arte | kultura | sztuka
# The stage.
0x71 = performing arts | theatre | theater | stage | teater | toneel | théâtre | teatro | teatr | cabaret
# Painting and the other fine arts.
0x72 = fine arts | visual arts | painting | bildende kunst | malerei | bildkonst | beeldende kunst | beaux-arts | belle arti | bellas artes | sztuki piękne | malarstwo
# Faith and worship.
0x73 = religion | religious | spirituality | gottesdienst | glaube | religiös | gudstjänst | religie | kerkdienst | religieux | messe | religione | messa | religión | misa | religia | msza
# Popular culture.
0x74 = popular culture/traditional arts | popular culture | pop culture | popkultur | populaire cultuur | culture populaire | cultura popolare | cultura popular | kultura popularna
# Books.
0x75 = literature | books | literatur | bücher | litteratur | böcker | literatuur | boeken | littérature | livres | letteratura | libri | literatura | libros | książki
# Programmes about films.
0x76 = film/cinema | film magazine | cinema magazine | kinomagazin | filmmagazin | filmmagasin | filmmagazine | magazine cinéma | magazine de cinéma | rubrica cinematografica | magazyn filmowy
# Experimental film.
0x77 = experimental film/video | experimental | avant-garde | experimentalfilm | experimentell | film expérimental | sperimentale | eksperymentalny
# The media.
0x78 = broadcasting/press | media | press | medien | medier | médias | presse | stampa | prensa | prasa
# The internet and digital life.
0x79 = new media | internet | digital | neue medien | nya medier | nieuwe media | nouveaux médias | nuovi media | nuevos medios | nowe media
# Culture magazines.
0x7A = arts/culture magazines | arts magazine | culture magazine | kulturmagazin | kulturmagasin | cultuurmagazine | magazine culturel | rubrica culturale | magazyn kulturalny
# Fashion.
0x7B = fashion | mode | moda
# Politics, society and the economy.
0x80 = social/political issues/economics | politics | political | society | social | economy | economics | business | finance | public affairs | law | politik | gesellschaft | wirtschaft | samhälle | ekonomi | politiek | maatschappij | economie | politique | société | économie | politica | società | economia | política | sociedad | economía | polityka | społeczeństwo | ekonomia
# Magazines and reports.
0x81 = magazines/reports/documentary | magazine | magazines | report | reports | reportage | investigative | magazin | magasin | reportaje | reportagem | revista | magazyn | reportaż
# Advice for consumers.
0x82 = economics/social advisory | consumer | advice | personal finance | verbraucher | ratgeber | service | konsument | konsumentprogram | consumentenprogramma | consommation | consumatori | consumo | porady | poradnik
# People's lives.
0x83 = remarkable people | biography | biographie | portrait | people | porträt | biografi | porträtt | biografie | portret | biografia | ritratto | biografía | retrato
# Knowledge and science in general.
0x90 = education/science/factual topics | education | educational | science | factual | knowledge | bildung | wissenschaft | wissen | vetenskap | utbildning | fakta | kunskap | wetenschap | educatie | onderwijs | kennis | éducation | éducatif | savoir | scienza | educazione | divulgazione | ciencia | educación | divulgación | nauka | edukacja | popularnonaukowy | wiedza
# Nature, animals and the environment.
0x91 = nature/animals/environment | nature | animals | wildlife | environment | natur | tiere | umwelt | djur | miljö | natur och miljö | natuur | dieren | milieu | animaux | environnement | natura | animali | ambiente | naturaleza | animales | medio ambiente | przyroda | zwierzęta | środowisko
# Technology and the natural sciences.
0x92 = technology/natural sciences | technology | tech | natural science | space | technik | naturwissenschaft | teknik | naturvetenskap | rymden | technologie | techniek | natuurwetenschap | sciences | espace | tecnologia | spazio | tecnología | espacio | technika | technologia | kosmos
# Medicine and health.
0x93 = medicine/physiology/psychology | medicine | medical | health | psychology | medizin | gesundheit | psychologie | medicin | hälsa | psykologi | geneeskunde | gezondheid | médecine | santé | medicina | salute | psicologia | salud | psicología | medycyna | zdrowie | psychologia
# Faraway countries.
0x94 = foreign countries/expeditions | expedition | expeditions | exploration | länder | expeditie | expédition | spedizione | expedición | wyprawa | podróżnicy
# History and the humanities.
0x95 = social/spiritual sciences | history | philosophy | humanities | geschichte | philosophie | historia | historie | filosofi | geschiedenis | filosofie | histoire | storia | filosofia | filosofía | filozofia
# Learning as adults.
0x96 = further education | adult education | weiterbildung | fortbildning | volwassenenonderwijs | formation continue | formazione | formación | kształcenie
# Languages.
0x97 = languages | language course | sprachkurs | sprachen | språk | språkkurs | talen | taalcursus | langues | cours de langue | lingue | corso di lingua | idiomas | curso de idiomas | języki | kurs językowy
# Hobbies and lifestyle.
0xA0 = leisure hobbies | leisure | hobby | hobbies | lifestyle | freizeit | fritid | vrije tijd | loisirs | art de vivre | tempo libero | ocio | estilo de vida | styl życia
# Travel.
0xA1 = tourism/travel | travel | tourism | reise | reisen | reisemagazin | resor | resa | turism | reizen | toerisme | voyage | voyages | tourisme | viaggi | viaggio | turismo | viajes | podróże | turystyka
# Making things and doing up houses.
0xA2 = handicraft | crafts | diy | do-it-yourself | home improvement | heimwerken | basteln | handarbeit | hantverk | pyssel | renovering | handwerk | klussen | bricolage | artisanat | fai da te | artigianato | bricolaje | manualidades | majsterkowanie | rękodzieło
# Cars.
0xA3 = motoring | cars | auto | automobile | automagazin | bilar | motormagasin | auto's | autoprogramma | voitures | automobili | coches | motoryzacja
# Fitness.
0xA4 = fitness and health | fitness | exercise | workout | wellness | yoga | träning | bien-être | benessere | bienestar | ćwiczenia
# Food.
0xA5 = cooking | cookery | food | food & drink | kochen | kochshow | kochsendung | essen | matlagning | mat | koken | eten | cuisine | gastronomie | cucina | gastronomia | cocina | gastronomía | gotowanie | kulinaria | kuchnia | program kulinarny
# Selling.
0xA6 = advertisement/shopping | shopping | teleshopping | advertising | infomercial | paid programming | werbung | dauerwerbesendung | reklam | tv-shop | reclame | telewinkel | publicité | télé-achat | pubblicità | televendita | publicidad | teletienda | reklama | telezakupy
# Gardens.
0xA7 = gardening | garden | garten | gärtnern | trädgård | tuin | tuinieren | jardinage | jardin | giardinaggio | giardino | jardinería | ogród | ogrodnictwo
# Shown in its own language.
0xB0 = original language | original version | originalversion | originalfassung | omu | ov | originalspråk | originele versie | version originale | vo | vost | versione originale | lingua originale | versión original | vose | wersja oryginalna
# Black and white.
0xB1 = black and white | black & white | schwarzweiß | schwarz-weiß | svartvitt | zwart-wit | noir et blanc | bianco e nero | blanco y negro | czarno-biały
# Live.
0xB3 = live broadcast | live | direkt | direktsänt | livesendung | live-übertragung | en direct | direct | diretta | in diretta | en directo | directo | en vivo | na żywo | transmisja na żywo
# Local and regional.
0xB5 = local or regional | regional | local | lokal | regionaal | régional | regionale | regionalny
)";
